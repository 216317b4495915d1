// Three users of three roles sign in through the web server's own login
// (lighttpd's basic authentication against a password file), each in its
// own headless Chromium: the tool takes each one's role from the roles
// file. The viewer sees every page with its note and is refused any
// change; the editor limited to *.example.org changes its sites and is
// refused the others and the general options; the administrator changes
// the general options. A refusal answers 403 and leaves the configuration
// file as it was; a stranger the server lets in sees only how to get
// access; without the password the server answers 401.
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
  const before = server.readConfig();
  await open(page, '?Action=General');
  await page.locator('input[name=LogFile]').fill('/var/log/viewer.log');
  const { status, text } = await submit(page, 'input[type=submit][name=B1]');
  assert.equal(status, 403);
  assert.match(text, /reader, whose role is viewer, may not change anything - nothing was changed\./);
  assert.equal(server.readConfig(), before);
});

test('the editor changes its own sites and is refused the others', async () => {
  const page = await signIn('webteam');
  let { status, text } = await open(page, '?Action=General');
  assert.equal(status, 200);
  assert.doesNotMatch(text, /Signed in as/);
  // Inside its patterns: a new site is saved.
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
  // The general options are an administrator's.
  before = server.readConfig();
  await open(page, '?Action=General');
  await page.locator('input[name=LogFile]').fill('/var/log/editor.log');
  ({ status, text } = await submit(page, 'input[type=submit][name=B1]'));
  assert.equal(status, 403);
  assert.match(text, /may not change the general options/);
  assert.equal(server.readConfig(), before);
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
