// Three users of three roles sign in through the web server's own login
// (lighttpd's basic authentication against a password file), each in its
// own headless Chromium: the tool takes each one's role from the roles
// file. The viewer sees every page with its note and its forms disabled,
// and is refused any change; the editor limited to *.example.org changes
// its sites, sees the forms that are not its own (the general options, the
// registry's path, the other sites) disabled under a line that says why,
// and is refused them when it posts them all the same; the administrator
// changes the general options. A refusal answers 403 and leaves the
// configuration file as it was; a stranger the server lets in sees only
// how to get access; without the password the server answers 401.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startServer } from '../lib/server.mjs';
import { launchChromium } from './chromium.mjs';

const config = [
  '{ MAIN:', '    (int)Disable=0', '    (string)Log=', '    (string)E_AllDisabled=', '} MAIN;',
  '{ REDIRLIST:',
  '    { a.example.org:', '        (int)Disable=0', '    } a.example.org;',
  '    { other.test:', '        (int)Disable=0', '    } other.test;',
  '} REDIRLIST;', ''].join('\n');

const users = { chief: 'chief-pw', webteam: 'webteam-pw', reader: 'reader-pw', stranger: 'x-pw' };

let server;
const browsers = [];

before(async () => {
  server = await startServer({
    config,
    configure: (text, dir) => {
      fs.writeFileSync(path.join(dir, 'users'),
        Object.entries(users).map(([name, pw]) => `${name}:${pw}\n`).join(''));
      fs.writeFileSync(path.join(dir, 'roles'),
        '# who may do what\nadmin chief\neditor webteam *.example.org\nviewer reader\n');
      // The login is the server's: the tool only reads REMOTE_USER.
      return `${text.replace('server.modules = (', 'server.modules = ("mod_auth", "mod_authn_file", ')
      }
auth.backend = "plain"
auth.backend.plain.userfile = "${dir}/users"
auth.require = ("/cgi-bin/corvane-admin" => ("method" => "basic", "realm" => "corvane", "require" => "valid-user"))
setenv.add-environment = ("CORVANE_ROLES" => "${dir}/roles")
`;
    },
  });
});

after(async () => {
  for (const b of browsers) await b.close();
  assert.equal(await server?.stop(), '', 'nothing on standard error');
});

async function signIn(username) {
  const browser = await launchChromium({ httpCredentials: { username, password: users[username] } });
  browsers.push(browser);
  return browser.page;
}

// Opens `query` and answers the response's status and the main cell's text.
async function open(page, query) {
  const response = await page.goto(server.url(query));
  return { status: response.status(), text: await page.locator('body').innerText() };
}

// Submits the form of the page open now by its button, and answers the
// status of the page the submit answered.
async function submit(page, button) {
  const [response] = await Promise.all([
    page.waitForNavigation(),
    page.locator(button).first().click(),
  ]);
  return { status: response.status(), text: await page.locator('body').innerText() };
}

// Posts `fields` to `query` from a page of the tool, as its own form would
// had it not been disabled, and answers what submit() answers.
async function post(page, query, fields) {
  await page.goto(server.url());
  const [response] = await Promise.all([
    page.waitForNavigation(),
    page.evaluate(({ action, pairs }) => {
      const form = document.createElement('form');
      form.method = 'POST';
      form.action = action;
      for (const [name, value] of pairs) {
        const input = Object.assign(document.createElement('input'), { type: 'hidden', name, value });
        form.append(input);
      }
      document.body.append(form);
      form.submit();
    }, { action: server.url(query), pairs: fields }),
  ]);
  return { status: response.status(), text: await page.locator('body').innerText() };
}

// The controls of the content that the page lets be used: a disabled
// fieldset disables every one inside it.
const usable = (page) => page.locator('td[role=main] :is(input, select):enabled').count();
const controls = (page) => page.locator('td[role=main] :is(input, select)').count();

const generalForm = [['LogFile', '/var/log/x.log'], ['E_AllDisabled_File', ''], ['B1', 'Submit']];

test('without the password the server answers 401', async () => {
  const res = await fetch(server.url('?Action=General'));
  assert.equal(res.status, 401);
});

test('the viewer sees every page with its note and may change nothing', async () => {
  const page = await signIn('reader');
  for (const query of ['', '?Action=General', '?Action=EditSites', '?Action=AddSite',
    '?Action=RemoveSite', '?Action=History']) {
    const { status, text } = await open(page, query);
    assert.equal(status, 200, query);
    assert.match(text, /Signed in as reader: you may view, not change/, query);
  }
  // Its forms are shown disabled, under the note alone; a site's page
  // still opens from the list.
  for (const query of ['', '?Action=General']) {
    const { text } = await open(page, query);
    assert.ok(await controls(page) > 0, query);
    assert.equal(await usable(page), 0, query);
    assert.doesNotMatch(text, /so what follows is shown disabled/, query);
  }
  await open(page, '?Action=EditSites');
  await submit(page, 'input[type=submit]');
  assert.match(await page.locator('body').innerText(), /Redirection mirrors:/);
  assert.equal(await usable(page), 0);
  // Posted all the same, the change is refused.
  const before = server.readConfig();
  const { status, text } = await post(page, '?Action=DoGeneral', generalForm);
  assert.equal(status, 403);
  assert.match(text, /reader, whose role is viewer, may not change anything - nothing was changed\./);
  assert.equal(server.readConfig(), before);
});

test('the editor changes its own sites and is refused the others', async () => {
  const page = await signIn('webteam');
  // Inside its patterns: a new site is saved.
  let status;
  let text;
  await open(page, '?Action=AddSite');
  await page.locator('input[name=SiteURL]').fill('new.example.org');
  ({ status } = await submit(page, 'input[type=submit]'));
  assert.equal(status, 200);
  assert.match(server.readConfig(), /\{ new\.example\.org:/);
  // Outside them: refused, nothing written.
  let before = server.readConfig();
  await open(page, '?Action=AddSite');
  await page.locator('input[name=SiteURL]').fill('new.other.test');
  ({ status, text } = await submit(page, 'input[type=submit]'));
  assert.equal(status, 403);
  assert.match(text, /webteam, whose role is editor, may not change the site new\.other\.test, which matches none of its patterns \(\*\.example\.org\)/);
  assert.equal(server.readConfig(), before);
  // Posted all the same, the general options are refused: they are an
  // administrator's.
  before = server.readConfig();
  ({ status, text } = await post(page, '?Action=DoGeneral', generalForm));
  assert.equal(status, 403);
  assert.match(text, /may not change the general options/);
  assert.equal(server.readConfig(), before);
});

test('the editor sees the forms outside its role disabled, each page with one line saying why', async () => {
  const page = await signIn('webteam');
  const rows = [
    { name: 'general options', open: () => open(page, '?Action=General'), why: 'change the general options' },
    { name: 'registry page', open: () => open(page, ''), why: 'change the path of the CFG file' },
    {
      name: 'a site outside its patterns',
      open: () => post(page, '?Action=SiteSettings', [['SiteURL', 'other.test']]),
      why: 'change the site other.test, which matches none of its patterns (*.example.org)',
    },
  ];
  for (const row of rows) {
    const { status, text } = await row.open();
    assert.equal(status, 200, row.name);
    const note = `Signed in as webteam, whose role is editor: you may not ${row.why}, so what follows is shown disabled.`;
    assert.equal(text.split(note).length, 2, `${row.name}: the note stands once`);
    assert.ok(await controls(page) > 0, row.name);
    assert.equal(await usable(page), 0, `${row.name}: every control is disabled`);
  }
  // Its own site and the pages it may use: every control usable, no note.
  for (const [name, opened] of [
    ['its own site', () => post(page, '?Action=SiteSettings', [['SiteURL', 'a.example.org']])],
    ['add site', () => open(page, '?Action=AddSite')]]) {
    const { text } = await opened();
    assert.doesNotMatch(text, /shown disabled/, name);
    assert.equal(await usable(page), await controls(page), name);
  }
  // The list of sites to remove: the sites outside its patterns alone are
  // disabled, under one line.
  const { text } = await open(page, '?Action=RemoveSite');
  assert.equal(text.split('you may remove only the sites that match its patterns (*.example.org), ' +
    'so the others are shown disabled.').length, 2);
  assert.equal(await page.locator('option[value="other.test"]').isDisabled(), true);
  assert.equal(await page.locator('option[value="a.example.org"]').isDisabled(), false);
  assert.equal(await page.locator('input[type=submit]').isDisabled(), false);
});

test('the administrator changes the general options', async () => {
  const page = await signIn('chief');
  await open(page, '?Action=General');
  await page.locator('input[name=LogFile]').fill('/var/log/chief.log');
  const { status, text } = await submit(page, 'input[type=submit][name=B1]');
  assert.equal(status, 200);
  assert.match(text, /CFG file saved!/);
  assert.match(server.readConfig(), /\(string\)Log=\/var\/log\/chief\.log/);
});

test('a user the roles file does not name is told how to get access', async () => {
  const page = await signIn('stranger');
  const { status, text } = await open(page, '?Action=EditSites');
  assert.equal(status, 403);
  assert.match(text, /The user stranger has no access to this tool/);
  assert.doesNotMatch(text, /a\.example\.org/);
});
