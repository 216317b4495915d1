// Every kind of page the tool writes, in headless Chromium through a real
// lighttpd, checked three ways: axe-core's default rules (best practices
// included) find nothing on it; the markup added for that changes nothing
// that can be seen: the page as served and the same page with the
// additions taken out give the same screenshots, on a desktop and on a
// phone-sized window, with the animated logo masked (the style block stays
// in both, and on the desktop only its rule for the port fields, the one
// thing it changes there); and on the phone-sized window the page fits its
// width, without sideways scrolling.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { withoutAddedMarkup } from '../lib/added_markup.mjs';
import { demoConfig, registryValueFile, repoRoot, startServer, writeRegistryValue }
  from '../lib/server.mjs';
import { launchChromium } from './chromium.mjs';

const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const shotDir = path.join(repoRoot, 'build', 'browser', 'accessibility');
const shotSizes = [{ width: 1280, height: 800 }, { width: 390, height: 844 }];

// The tool's status messages, read from the one place that holds them, so
// that a message added there is checked here without a change.
function toolMessages() {
  const source = fs.readFileSync(path.join(repoRoot, 'edit', 'messages.h'), 'latin1');
  const messages = new Map();
  const definition = /constexpr const char (kMsg\w+)\[\] =((?:\s*"(?:[^"\\]|\\.)*")+);/g;
  for (const [, name, literals] of source.matchAll(definition)) {
    const pieces = [...literals.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map(([, p]) => JSON.parse(`"${p}"`));
    messages.set(name, pieces.join(''));
  }
  return messages;
}
const messages = toolMessages();
const message = (name) => {
  assert.ok(messages.has(name), `${name} is not in edit/messages.h`);
  return messages.get(name);
};

// The demo configuration with a ticked filter switch, a disabled site, and
// a site whose mirrors share a URL on two ports (one of them disabled).
const baseConfig = demoConfig()
  .replace('{ MAIN:\n    (int)Disable=0', '{ MAIN:\n    (int)Disable=1')
  .replace('    { docs.test|8080/manual:\n        (int)Disable=0', '    { docs.test|8080/manual:\n        (int)Disable=1')
  .replace('    } shop.test;\n', '        { m1.shop.test:\n            (int)Disable=1\n            (int)Weight=2\n'
    + '            (int)Responding=1\n        } m1.shop.test;\n    } shop.test;\n');
const noSitesConfig = '{ MAIN:\n} MAIN;\n{ REDIRLIST:\n} REDIRLIST;\n';
const siteText = (key, mirrors = '') => `    { ${key}:\n        (int)Disable=0\n${mirrors}    } ${key};\n`;
// More sites than a list page lists whole: the search above the list.
const longListConfig = `{ REDIRLIST:\n${Array.from({ length: 201 }, (_, i) => siteText(`s${i}.test`)).join('')}} REDIRLIST;\n`;
// A host in another script, stored in ASCII form, with a mirror of the same
// kind; and a key of an older file holding a Latin-1 byte.
const namesConfig = `{ REDIRLIST:\n${siteText('xn--bcher-kva.example',
  '        { xn--1lqs71d.example|8080:\n            (int)Disable=0\n            (int)Weight=1\n'
  + '            (int)Responding=1\n        } xn--1lqs71d.example|8080;\n')}${siteText('caf\u00e9.test')}} REDIRLIST;\n`;
// A file with lines that cannot be read after MAIN, more than the warning
// names one by one.
const readInPartConfig = baseConfig.replace('} MAIN;\n', `} MAIN;\n${'\x01\x02garbage\n'.repeat(20)}`);

let srv;
let browser;
let page;
let shotPage;

before(async () => {
  srv = await startServer({ config: baseConfig });
  browser = await launchChromium({ viewport: shotSizes[0] });
  ({ page } = browser);
  shotPage = await browser.context.newPage();
  fs.mkdirSync(shotDir, { recursive: true });
});

after(async () => {
  await browser?.close();
  assert.equal(await srv?.stop(), '', 'nothing on standard error');
});

// --- how a row reaches its page -------------------------------------------

const lockFile = () => `${srv.configFile}.lock`;
const otherName = () => `${srv.configFile}.other`;

// Lays the files down as a row wants them: the configuration text, the
// registry value (null: none), and no lock file or other name of the file.
function setState({ config = baseConfig, registry = srv.configFile } = {}) {
  fs.writeFileSync(srv.configFile, config, 'latin1');
  fs.rmSync(registryValueFile(srv.registry), { force: true });
  if (registry !== null) writeRegistryValue(srv.registry, registry);
  fs.rmSync(lockFile(), { force: true });
  fs.rmSync(otherName(), { force: true });
}

const visit = (query) => async () => page.goto(srv.url(query));

// Takes the configuration's lock as another request would, until release().
// Without forking, the process that holds the lock is the one killed.
async function holdLock() {
  const holder = spawn('flock', ['--no-fork', '-x', lockFile(), '-c', 'echo held; exec sleep 60'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    holder.stdout.once('data', resolve);
    holder.once('error', reject);
    holder.once('exit', () => reject(new Error('flock ended before it held the lock')));
  });
  return { release: () => holder.kill('SIGKILL') };
}

// Submits a form as a page of the tool would: the fields go in the body,
// the action in the link. Options: `elsewhere` sends it from a page of
// another origin (localhost, where the server is 127.0.0.1); `locked` while
// another request holds the configuration's lock, for the submit alone.
const submit = (query, fields, { elsewhere = false, locked = false } = {}) => async () => {
  const from = elsewhere ? `http://localhost:${srv.port}` : srv.origin;
  await page.goto(`${from}/cgi-bin/corvane-admin`);
  const lock = locked ? await holdLock() : null;
  let response;
  try {
    [response] = await Promise.all([
      page.waitForNavigation({ waitUntil: 'commit' }),
      page.evaluate(({ action, pairs }) => {
        const form = document.createElement('form');
        form.method = 'POST';
        form.action = action;
        for (const [name, value] of pairs) {
          const input = document.createElement('input');
          input.type = 'hidden';
          input.name = name;
          input.value = value;
          form.append(input);
        }
        document.body.append(form);
        form.submit();
      }, { action: srv.url(`?${query}`), pairs: fields }),
    ]);
  } finally {
    lock?.release();
  }
  await page.waitForLoadState('load');
  return response;
};

// Some messages answer conditions that a browser cannot bring about (the
// registry or the disk refusing a write, memory running out). They are
// written exactly where "CFG file saved!" is, as the same kind of text, so
// their page is that page with the other message in its place.
const inPlaceOfSaved = (name) => async () => {
  await page.route(srv.url('?Action=DoGeneral'), async (route) => {
    const res = await route.fetch();
    const body = (await res.body()).toString('latin1').replace(message('kMsgFileSaved'), message(name));
    await route.fulfill({ response: res, body: Buffer.from(body, 'latin1') });
  });
  try {
    return await savedGeneral();
  } finally {
    await page.unrouteAll();
  }
};

const site = [['SiteURL', 'shop.test']];
const mirrorAdd = (url, port) => [['MirrorURL', url], ['MirrorPort', port], ['Weight', '1'], ...site, ['Add', 'Add']];
const siteForm = (url, port) => [['SiteURL', url], ['Port', port], ['MainSubmit', 'Submit']];
const addSite = (url, port = '80') => submit('Action=DoAddSite', [['SiteURL', url], ['Port', port]]);
const general = (log, errorPage, options) => submit('Action=DoGeneral',
  [['Disable', 'ON'], ['LogFile', log], ['E_AllDisabled_File', errorPage], ['B1', 'Submit']], options);
const saveGeneral = (options) => general('/var/log/corvane/redirect.log', '/var/www/down.html', options);
const savedGeneral = saveGeneral();
const long = 'x'.repeat(600);

// --- the pages -------------------------------------------------------------
// Each row: the page, how to reach it, what it must show (message names
// from edit/messages.h or texts), and the state of the files before it.

const pages = [
  { name: 'start page', open: visit(''), shows: 'This is main administration tool' },
  { name: 'start page, no registry value', state: { registry: null }, open: visit(''), shows: 'Configuration file:' },
  { name: 'general options', open: visit('?Action=General'), shows: 'General options:' },
  { name: 'add site', open: visit('?Action=AddSite'), shows: 'New site redirection:' },
  { name: 'edit sites', open: visit('?Action=EditSites'), shows: 'List of sites to be redirected:' },
  { name: 'remove site', open: visit('?Action=RemoveSite'), shows: 'List of sites to be redirected:' },
  { name: 'edit sites, no sites', state: { config: noSitesConfig }, open: visit('?Action=EditSites'), shows: 'List of sites' },
  { name: 'site settings, three mirrors', open: submit('Action=SiteSettings', site), shows: 'Redirection mirrors:' },
  { name: 'site settings, disabled site', open: submit('Action=SiteSettings', [['SiteURL', 'docs.test|8080/manual']]), shows: 'Redirection mirrors:' },
  { name: 'site settings of a new site', open: addSite('new.test'), shows: 'Redirection settings:' },
  { name: 'error #1, page', state: { registry: null }, open: visit('?Action=General'), shows: 'An error #1 occured!' },
  { name: 'error #1, submit', state: { registry: null }, open: general('', ''), shows: 'An error #1 occured!' },
  { name: 'error #2, page', state: { registry: '/nonexistent/corvane.cfg' }, open: visit('?Action=EditSites'), shows: 'An error #2 occured!' },
  { name: 'error #2, submit', state: { registry: '/nonexistent/corvane.cfg' }, open: addSite('a.test'), shows: 'An error #2 occured!' },
  {
    name: 'file read in part, page',
    state: { config: readInPartConfig },
    open: visit('?Action=General'),
    shows: ['kMsgReadInPart', 'kMsgLinesNotRead', 'kMsgLineNotRead', 'kMsgMoreLinesNotRead'],
  },
  { name: 'file read in part, submit', state: { config: readInPartConfig }, open: general('', ''), shows: 'kMsgNotSavedReadInPart' },
  { name: 'registry path saved', open: () => submit('Action=DoConfig', [['Config', srv.configFile]])(), shows: 'kMsgConfigSaved' },
  { name: 'general options saved', open: savedGeneral, shows: 'kMsgFileSaved' },
  { name: 'submit through a link', open: visit('?Action=DoGeneral'), shows: 'kMsgNotPosted' },
  {
    name: 'registry path unusable',
    open: () => submit('Action=DoConfig', [['Config', '/nonexistent/corvane.cfg']])(),
    shows: 'kMsgConfigFileUnusable',
  },
  {
    name: 'file with another name',
    open: async () => { fs.linkSync(srv.configFile, otherName()); return savedGeneral(); },
    shows: 'kMsgSaveOtherNames',
  },
  { name: 'site removed', open: submit('Action=DoRemoveSite', site), shows: ['kMsgFileSaved', 'value="Undo"'] },
  { name: 'change history', open: visit('?Action=History'), shows: 'Change history' },
  { name: 'a version and its difference', open: visit('?Action=HistoryVersion&Version=1'), shows: 'Restore this version' },
  { name: 'a version restored', open: submit('Action=DoRestore', [['Version', '0']]), shows: 'restored' },
  {
    name: 'a removal undone',
    open: async () => { await submit('Action=DoRemoveSite', site)(); return submit('Action=DoUndo', [['Version', '1']])(); },
    shows: 'undone',
  },
  { name: 'empty site URL', open: addSite(''), shows: 'kMsgEmptySiteUrl' },
  { name: 'site exists', open: addSite('shop.test'), shows: 'kMsgSiteExists' },
  { name: 'port not a number', open: submit('Action=DoSiteSettings&SiteURL=shop.test', siteForm('shop.test', 'abc')), shows: 'kMsgPortNotNumber' },
  { name: 'no such site', open: submit('Action=DoSiteSettings&SiteURL=gone.test', siteForm('gone.test', '80')), shows: 'kMsgNoSuchSite' },
  { name: 'empty mirror URL', open: submit('Action=DoSiteSettings', mirrorAdd('', '80')), shows: 'kMsgEmptyMirrorUrl' },
  { name: 'mirror exists', open: submit('Action=DoSiteSettings', mirrorAdd('m2.shop.test', '80')), shows: 'kMsgMirrorExists' },
  {
    name: 'mirror URL exists',
    open: submit('Action=DoSiteSettings&MirrorURL=m1.shop.test|8080',
      [['MirrorURL', 'm1.shop.test'], ['MirrorPort', '80'], ['Weight', '5'], ...site, ['Set', 'Set']]),
    shows: 'kMsgMirrorUrlExists',
  },
  {
    name: 'no such mirror',
    open: submit('Action=DoSiteSettings&MirrorURL=gone.shop.test', [...site, ['Remove', 'Remove']]),
    shows: 'kMsgNoSuchMirror',
  },
  { name: 'name of a setting', open: submit('Action=DoSiteSettings', mirrorAdd('Disable', '80')), shows: 'kMsgNameHeldBySetting' },
  { name: 'colon in URL', open: addSite('a.test:8080'), shows: 'kMsgColonInUrl' },
  { name: 'semicolon in URL', open: addSite('a;b.test'), shows: 'kMsgSemicolonInUrl' },
  { name: 'line break in URL', open: addSite('a\nb.test'), shows: 'kMsgLineBreakInUrl' },
  { name: 'host name that IDNA refuses', open: addSite('\u2603.example'), shows: 'kMsgBadHostName' },
  { name: 'site list with a search', state: { config: longListConfig }, open: visit('?Action=EditSites&Find=s1'), shows: 'Find a site:' },
  { name: 'remove site, searched', state: { config: longListConfig }, open: visit('?Action=RemoveSite&Find=zzz'), shows: 'No site matches.' },
  { name: 'edit sites, names in other scripts and older bytes', state: { config: namesConfig }, open: visit('?Action=EditSites'), shows: 'xn--bcher-kva.example (' },
  {
    name: 'site settings of a name in another script',
    state: { config: namesConfig },
    open: submit('Action=SiteSettings', [['SiteURL', 'xn--bcher-kva.example']]),
    shows: 'value="xn--1lqs71d.example"><span> (',
  },
  { name: 'leading blank', open: addSite(' a.test'), shows: 'kMsgLeadingBlank' },
  { name: 'key too long', open: addSite('a'.repeat(300)), shows: 'kMsgKeyTooLong' },
  { name: 'line break in log file', open: general('a\nb', ''), shows: 'kMsgLogLineBreak' },
  { name: 'log file too long', open: general(long, ''), shows: 'kMsgLogTooLong' },
  { name: 'line break in HTML file', open: general('', 'a\nb'), shows: 'kMsgErrorPageLineBreak' },
  { name: 'HTML file too long', open: general('', long), shows: 'kMsgErrorPageTooLong' },
  { name: 'sent from another site', open: general('', '', { elsewhere: true }), shows: 'kMsgCrossSite' },
  { name: 'file busy', open: saveGeneral({ locked: true }), shows: 'kMsgConfigBusy' },
  {
    // A lock file that leads nowhere can be neither opened nor created.
    name: 'file not lockable',
    open: async () => { fs.symlinkSync('/nonexistent/corvane.cfg.lock', lockFile()); return savedGeneral(); },
    shows: 'kMsgConfigNotLockable',
  },
];

// Every message that no row brings about by a request stands in for
// "CFG file saved!".
const shown = new Set(pages.flatMap((row) => row.shows));
for (const name of messages.keys()) {
  if (!shown.has(name)) pages.push({ name: `message ${name}`, open: inPlaceOfSaved(name), shows: name });
}

// --- the checks ------------------------------------------------------------

function describeViolations(violations) {
  return violations.map((v) => `${v.id} (${v.impact}): ${v.help}\n${
    v.nodes.map((n) => `    at ${n.target.join(' ')}: ${n.html}`).join('\n')}`).join('\n');
}

// The page in `html`, rendered on its own page at the tool's address, so
// that the logo loads as it does for the served page.
async function render(html, size) {
  await shotPage.setViewportSize(size);
  const address = srv.url('?rendered');
  await shotPage.route(address, (route) => route.fulfill({
    status: 200, contentType: 'text/html; charset=utf-8', body: Buffer.from(html, 'latin1'),
  }));
  try {
    await shotPage.goto(address, { waitUntil: 'load' });
  } finally {
    await shotPage.unrouteAll();
  }
  const logo = shotPage.locator('img');
  if (await logo.count()) {
    await logo.first().evaluate((img) => img.complete || new Promise((r) => { img.onload = r; img.onerror = r; }));
  }
  return shotPage.screenshot({ fullPage: true, mask: [logo] });
}

const totals = { violations: 0, elements: 0 };

test('every kind of page is accessible and looks as it did', async (t) => {
  for (const row of pages) {
    await t.test(row.name, async () => {
      setState(row.state);
      const response = await row.open();
      assert.ok(response, 'the page was loaded');
      const served = (await response.body()).toString('latin1');
      for (const shows of [row.shows].flat()) {
        // A message with conversions shows as its fixed pieces.
        const text = messages.has(shows) ? messages.get(shows) : shows;
        for (const piece of text.split(/%[ds]/)) {
          assert.ok(served.includes(piece), `the page shows ${JSON.stringify(piece)}`);
        }
      }

      await page.addScriptTag({ path: axeScript });
      const { violations } = await page.evaluate(() => window.axe.run(document));
      totals.violations += violations.length;
      totals.elements += violations.reduce((n, v) => n + v.nodes.length, 0);
      assert.equal(violations.length, 0, `axe-core finds:\n${describeViolations(violations)}`);

      assert.notEqual(withoutAddedMarkup(served), served, 'the page carries the added markup');
      for (const size of shotSizes) {
        const desktop = size.width > 600;
        const before = withoutAddedMarkup(served, desktop ? { keepPortRule: true } : { keepStyle: true });
        // A busy machine now and then renders one of two equal pages a
        // little differently; a difference the markup makes shows every time.
        let now;
        let was;
        for (let attempt = 0; attempt < 3; attempt += 1) {
          now = await render(served, size);
          was = await render(before, size);
          if (now.equals(was)) break;
        }
        if (!now.equals(was)) {
          const base = path.join(shotDir, `${row.name.replace(/[^A-Za-z0-9#]+/g, '-')}-${size.width}`);
          fs.writeFileSync(`${base}-now.png`, now);
          fs.writeFileSync(`${base}-was.png`, was);
          assert.fail(`the page looks different at ${size.width}x${size.height}: ${base}-{now,was}.png`);
        }
        if (!desktop) {
          await render(served, size);
          const width = await shotPage.evaluate(() => document.documentElement.scrollWidth);
          assert.ok(width <= size.width, `the page is ${width} px wide, wider than the window's ${size.width} px`);
        }
      }
    });
  }
  t.diagnostic(`axe-core ${JSON.parse(fs.readFileSync(path.join(path.dirname(axeScript), 'package.json'))).version}: `
    + `${totals.violations} violations on ${totals.elements} elements over ${pages.length} pages`);
});

test('the logo plays its frames once and stops', async () => {
  setState();
  await page.goto(srv.url());
  const track = await page.evaluate(async (address) => {
    const data = new Uint8Array(await (await fetch(address)).arrayBuffer());
    const decoder = new ImageDecoder({ data, type: 'image/gif' });
    await decoder.tracks.ready;
    await decoder.completed;
    const { frameCount, repetitionCount } = decoder.tracks.selectedTrack;
    return { frameCount, repetitionCount };
  }, srv.url('?_$Image$Int$_=103'));
  assert.ok(track.frameCount > 1, 'the logo is animated');
  assert.equal(track.repetitionCount, 0, 'no repeat after the first round');
});

test('on a phone the page is laid out at the width of the screen', async () => {
  setState();
  const served = (await (await page.goto(srv.url('?Action=General'))).body()).toString('latin1');
  const phone = await launchChromium({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  try {
    const address = srv.url('?rendered');
    const layoutWidth = async (html) => {
      await phone.page.route(address, (route) => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: Buffer.from(html, 'latin1') }));
      await phone.page.goto(address);
      await phone.page.unrouteAll();
      return phone.page.evaluate(() => document.documentElement.clientWidth);
    };
    assert.equal(await layoutWidth(served), 390);
    // Without the viewport declaration a phone assumes a desktop page.
    assert.equal(await layoutWidth(withoutAddedMarkup(served)), 980);
  } finally {
    await phone.close();
  }
});

// --- a phone's width --------------------------------------------------------
// At 390 px every button, link of the menu and checkbox is a target a
// finger hits (44 px tall at least; a checkbox counts its label), the change
// history is one card a version whose words stay whole, and the site page
// shows the result of a change above its forms. At 1280 px that result
// stays below them, where it always was.

const phone = { width: 390, height: 844 };

// The targets shorter than 44 px on the page open now, described.
const smallTargets = () => page.evaluate(() => {
  const height = (element) => element.getBoundingClientRect().height;
  const found = [];
  for (const target of document.querySelectorAll(
    'input[type=submit], input[type=checkbox], [role=navigation] a')) {
    if (target.getClientRects().length === 0) continue;
    const label = target.type === 'checkbox' ? target.closest('label') : null;
    const tall = Math.max(height(target), label ? height(label) : 0);
    if (tall < 44) found.push(`${target.outerHTML} is ${tall} px tall`);
  }
  return found;
});

test('on a phone every button, menu link and checkbox is at least 44 px tall', async () => {
  setState({ config: longListConfig.replace('} REDIRLIST;', `${siteText('shop.test',
    '        { m1.shop.test:\n            (int)Disable=1\n            (int)Weight=2\n'
    + '        } m1.shop.test;\n')}} REDIRLIST;`) });
  await page.setViewportSize(phone);
  try {
    const pagesToTry = [
      ['start page', visit('')], ['general options', visit('?Action=General')],
      ['add site', visit('?Action=AddSite')], ['edit sites, searched', visit('?Action=EditSites&Find=s1')],
      ['remove site', visit('?Action=RemoveSite&Find=s2')],
      ['site settings', submit('Action=SiteSettings', site)],
      ['a mirror removed, with its undo', submit('Action=DoSiteSettings&MirrorURL=m1.shop.test',
        [...site, ['Remove', 'Remove']])],
      ['change history, links alone', visit('?Action=History')],
      // The newest version, which the history's limit keeps.
      ['a version', async () => {
        await page.goto(srv.url('?Action=History'));
        await Promise.all([page.waitForNavigation(), page.locator('a[href*="=HistoryVersion&"]').first().click()]);
      }],
    ];
    for (const [name, open] of pagesToTry) {
      await open();
      if (!name.endsWith('links alone')) {
        assert.ok(await page.locator('input[type=submit]').count() > 0, `${name} has a button`);
      }
      assert.deepEqual(await smallTargets(), [], name);
    }
  } finally {
    await page.setViewportSize(shotSizes[0]);
  }
});

test('on a phone the change history is one card a version, its words whole', async () => {
  setState();
  for (const log of ['/var/log/a.log', '/var/log/b.log']) await general(log, '/var/www/down.html')();
  await submit('Action=DoRemoveSite', site)();
  await page.setViewportSize(phone);
  try {
    await page.goto(srv.url('?Action=History'));
    const table = await page.evaluate(() => {
      const rows = [...document.querySelector('a[href*="=HistoryVersion&"]').closest('table').rows];
      const names = [...rows[0].cells].map((cell) => cell.textContent);
      const width = (element) => element.getBoundingClientRect().width;
      // Each word of a cell on one line: a word broken "Versi/on" has two boxes.
      const brokenWords = (cell) => {
        const broken = [];
        const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          for (const match of node.data.matchAll(/(?<!\S)\S{1,30}(?!\S)/g)) {
            const range = document.createRange();
            range.setStart(node, match.index);
            range.setEnd(node, match.index + match[0].length);
            if (range.getClientRects().length > 1) broken.push(match[0]);
          }
        }
        return broken;
      };
      return {
        headerShown: rows[0].getClientRects().length > 0,
        tableWidth: width(rows[0].closest('table')),
        cards: rows.slice(1).map((row) => ({
          width: width(row),
          cells: [...row.cells].filter((cell) => cell.getClientRects().length > 0).map((cell) => ({
            width: width(cell),
            label: getComputedStyle(cell, '::before').content,
            name: names[cell.cellIndex],
            broken: brokenWords(cell),
          })),
        })),
      };
    });
    assert.equal(table.headerShown, false, 'the column names stand in each card instead');
    assert.ok(table.cards.length >= 4, `${table.cards.length} versions`);
    for (const card of table.cards) {
      assert.ok(card.width >= table.tableWidth - 1, `a card is ${card.width} px wide of ${table.tableWidth}`);
      for (const cell of card.cells) {
        assert.equal(cell.label, JSON.stringify(`${cell.name} `), 'each value follows its column\'s name');
        assert.ok(cell.width >= card.width - 10, `the ${cell.name} takes the card's width`);
        assert.deepEqual(cell.broken, [], `no word of the ${cell.name} is broken`);
      }
    }
  } finally {
    await page.setViewportSize(shotSizes[0]);
  }
});

test('on a phone the result of a change stands above the site\'s forms, on a desktop below them', async () => {
  for (const size of shotSizes) {
    setState();
    await page.setViewportSize(size);
    try {
      await submit('Action=DoSiteSettings&MirrorURL=m2.shop.test', [...site, ['Remove', 'Remove']])();
      const place = await page.evaluate(() => {
        const main = document.querySelector('[role=main]');
        const box = (element) => element.getBoundingClientRect();
        const forms = [...main.querySelectorAll('form:not([action*="DoUndo"])')];
        const note = [...main.querySelectorAll('p')].find((p) => p.textContent.startsWith('Recorded as version'));
        return {
          formsTop: Math.min(...forms.map((form) => box(form).top)),
          formsBottom: Math.max(...forms.map((form) => box(form).bottom)),
          note: box(note),
          undo: box(main.querySelector('input[name=Undo]')),
        };
      });
      if (size.width > 600) {
        assert.ok(place.note.top >= place.formsBottom, 'on a desktop the note follows the forms');
      } else {
        assert.ok(place.note.bottom <= place.formsTop, 'the note stands above the forms');
        assert.ok(place.undo.bottom <= place.formsTop, 'so does the undo');
      }
    } finally {
      await page.setViewportSize(shotSizes[0]);
    }
  }
});
