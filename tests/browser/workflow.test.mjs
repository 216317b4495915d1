// The administrator's whole workflow in headless Chromium, through a real
// lighttpd: every step is a click or typing in the pages, and after each
// step the test checks what the page shows and what the configuration file
// holds. It also takes the screenshot of the site settings page that the
// README shows.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { readRegistryValue, repoRoot, startServer } from '../lib/server.mjs';
import { launchChromium } from './chromium.mjs';

const screenshotDir = path.join(repoRoot, 'build', 'browser');
const docsScreenshot = path.join(repoRoot, 'docs', 'site-settings.png');

let srv;
let browser;
let page;
const badResponses = [];

before(async () => {
  srv = await startServer({ registry: null });
  browser = await launchChromium({ viewport: { width: 1000, height: 500 } });
  ({ page } = browser);
  page.on('response', (res) => {
    if (res.status() >= 400 && !res.url().endsWith('/favicon.ico')) badResponses.push(`${res.status()} ${res.url()}`);
  });
  page.on('requestfailed', (req) => {
    if (!req.url().endsWith('/favicon.ico')) badResponses.push(`failed ${req.url()}`);
  });
});

after(async () => {
  await browser?.close();
  assert.equal(await srv?.stop(), '', 'nothing on standard error');
});

// --- what a person does -----------------------------------------------------

async function clickAndWait(locator) {
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), locator.click()]);
}

async function typeInto(locator, text) {
  await locator.click();
  await locator.fill('');
  await locator.pressSequentially(text);
}

const menu = (label) => clickAndWait(page.getByRole('link', { name: label, exact: true }));
const content = () => page.locator('body').innerText();
const field = (form, name) => form.locator(`input[name="${name}"][type="text"]`);
const siteForm = () => page.locator('form').filter({ has: page.locator('input[name="MainSubmit"]') });
const newMirrorForm = () => page.locator('form').filter({ has: page.locator('input[name="Add"]') });
const mirrorForm = (url) => page.locator('form').filter({
  has: page.locator(`input[name="MirrorURL"][value="${url}"]`),
});

// Back to a site's settings the way a person gets there: the site list.
async function openSite(key) {
  await menu('Edit site options');
  await page.locator('select[name="SiteURL"]').selectOption(key);
  await clickAndWait(page.getByRole('button', { name: 'Edit' }));
}

async function assertLogo() {
  const img = page.locator('img').first();
  await page.waitForFunction((el) => el.complete, await img.elementHandle());
  const size = await img.evaluate((el) => ({ width: el.naturalWidth, height: el.naturalHeight }));
  assert.deepEqual(size, { width: 88, height: 31 }, 'the logo loads as an image of 88 by 31 pixels');
}

// --- what the file must hold ------------------------------------------------

const file = () => srv.readConfig();
const ind = (depth, line) => `${'    '.repeat(depth)}${line}\n`;
const mirrorLines = (key, disable, weight) =>
  ind(2, `{ ${key}:`) + ind(3, `(int)Disable=${disable}`) + ind(3, `(int)Weight=${weight}`) +
  ind(3, '(int)Responding=1') + ind(2, `} ${key};`);
const siteLines = (key, disable, mirrors = '') =>
  ind(1, `{ ${key}:`) + ind(2, `(int)Disable=${disable}`) + mirrors + ind(1, `} ${key};`);
const logFile = '/var/log/corvane/redirect.log';
const downPage = '/srv/www/errors/all "down" <b>.html';
const mainLines = ind(0, '{ MAIN:') + ind(1, '(int)Disable=1') + ind(1, `(string)Log=${logFile}`) +
  ind(1, `(string)E_AllDisabled=${downPage}`) + ind(0, '} MAIN;');
const configWith = (sites) => `${mainLines}{ REDIRLIST:\n${sites}} REDIRLIST;\n`;

// --- the workflow, one step after the other ---------------------------------

test('the administrator sets up the filter from a new installation', async (t) => {
  const configPath = path.join(srv.dir, 'config', 'corvane.cfg');

  await t.test('the start page asks for the configuration path', async () => {
    await page.goto(`${srv.origin}/`);
    assert.ok(page.url().endsWith('/cgi-bin/corvane-admin'));
    assert.equal(await page.title(), 'Vantoq Request Corvane filter');
    await assertLogo();
    assert.match(await content(), /This is main administration tool for Vantoq Request Corvane\./);
    assert.equal(await page.locator('input[name="Config"]').inputValue(), '');
  });

  await t.test('setting the path stores it and creates an empty configuration', async () => {
    await typeInto(page.locator('input[name="Config"]'), configPath);
    await clickAndWait(page.getByRole('button', { name: 'Submit' }));
    // The page says that the configuration is ready, though none was
    // loaded when this request started.
    assert.match(await content(), /Configuration saved successfuly!/);
    assert.doesNotMatch(await content(), /An error #/);
    assert.equal(readRegistryValue(srv.registry), configPath);
    assert.equal(file(), '{ MAIN:\n} MAIN;\n{ REDIRLIST:\n} REDIRLIST;\n');
    await menu('Registry configuration');
    assert.equal(await page.locator('input[name="Config"]').inputValue(), configPath);
    assert.doesNotMatch(await content(), /An error #/);
  });

  await t.test('general options', async () => {
    await menu('General options');
    assert.match(await content(), /General options:/);
    assert.equal(await page.locator('input[name="Disable"]').isChecked(), false);
    await page.getByRole('checkbox').check();
    await typeInto(page.locator('input[name="LogFile"]'), logFile);
    await typeInto(page.locator('input[name="E_AllDisabled_File"]'), downPage);
    await clickAndWait(page.getByRole('button', { name: 'Submit' }));
    assert.match(await content(), /CFG file saved!/);
    assert.equal(file(), configWith(''));
    // Shown again as typed, quotes and angle brackets included.
    await menu('General options');
    assert.equal(await page.locator('input[name="Disable"]').isChecked(), true);
    assert.equal(await page.locator('input[name="LogFile"]').inputValue(), logFile);
    assert.equal(await page.locator('input[name="E_AllDisabled_File"]').inputValue(), downPage);
  });

  await t.test('adding a site opens its settings page', async () => {
    await menu('Add site to redirect');
    assert.match(await content(), /New site redirection:/);
    assert.equal(await page.locator('input[name="Port"]').inputValue(), '80');
    await typeInto(page.locator('input[name="SiteURL"]'), 'shop.test');
    await clickAndWait(page.getByRole('button', { name: '>>' }));
    assert.match(await content(), /Redirection settings:/);
    assert.match(await content(), /Redirection mirrors:/);
    assert.equal(await field(siteForm(), 'SiteURL').inputValue(), 'shop.test');
    assert.equal(await field(siteForm(), 'Port').inputValue(), '80');
    assert.equal(await page.locator('input[name="Set"]').count(), 0, 'no mirrors yet');
    assert.equal(file(), configWith(siteLines('shop.test', 0)));
  });

  await t.test('adding mirrors', async () => {
    const add = async (url, port, weight) => {
      const form = newMirrorForm();
      await typeInto(field(form, 'MirrorURL'), url);
      await typeInto(field(form, 'MirrorPort'), port);
      await typeInto(field(form, 'Weight'), weight);
      await clickAndWait(form.getByRole('button', { name: 'Add' }));
    };
    await add('m1.shop.test', '8080', '5');
    assert.equal(await field(mirrorForm('m1.shop.test'), 'MirrorPort').inputValue(), '8080');
    assert.equal(await field(mirrorForm('m1.shop.test'), 'Weight').inputValue(), '5');
    await add('m2.shop.test', '80', '3');
    await add('m3.shop.test', '80', '12');
    assert.equal(await field(mirrorForm('m3.shop.test'), 'Weight').inputValue(), '10', 'weight capped at 10');
    assert.equal(await page.locator('input[name="Set"]').count(), 3);
    assert.equal(file(), configWith(siteLines('shop.test', 0,
      mirrorLines('m1.shop.test|8080', 0, 5) + mirrorLines('m2.shop.test', 0, 3) + mirrorLines('m3.shop.test', 0, 10))));

    await add('m1.shop.test', '8080', '1');
    assert.match(await content(), /Redirection mirror with that URL and port already exists for that site!/);
    assert.equal(await page.locator('input[name="Set"]').count(), 0, 'the message stands alone');
    await openSite('shop.test');
  });

  await t.test('setting and removing a mirror', async () => {
    const m2 = mirrorForm('m2.shop.test');
    await typeInto(field(m2, 'Weight'), '7');
    await m2.getByRole('checkbox').check();
    await clickAndWait(m2.getByRole('button', { name: 'Set' }));
    assert.equal(await field(mirrorForm('m2.shop.test'), 'Weight').inputValue(), '7');
    assert.equal(await mirrorForm('m2.shop.test').getByRole('checkbox').isChecked(), true);

    await clickAndWait(mirrorForm('m3.shop.test').getByRole('button', { name: 'Remove' }));
    assert.equal(await mirrorForm('m3.shop.test').count(), 0);
    assert.equal(await page.locator('input[name="Set"]').count(), 2);
    assert.equal(file(), configWith(siteLines('shop.test', 0,
      mirrorLines('m1.shop.test|8080', 0, 5) + mirrorLines('m2.shop.test', 1, 7))));

    await assertLogo();
    fs.mkdirSync(screenshotDir, { recursive: true });
    const shot = await page.screenshot({ path: path.join(screenshotDir, 'site-settings.png'), fullPage: true });
    if (process.env.CORVANE_UPDATE_SCREENSHOT === '1') fs.writeFileSync(docsScreenshot, shot);
  });

  await t.test('renaming the site keeps its mirrors', async () => {
    await typeInto(field(siteForm(), 'SiteURL'), 'shop.test/store');
    await typeInto(field(siteForm(), 'Port'), '8080');
    await clickAndWait(siteForm().getByRole('button', { name: 'Submit' }));
    assert.equal(await field(siteForm(), 'SiteURL').inputValue(), 'shop.test/store');
    assert.equal(await field(siteForm(), 'Port').inputValue(), '8080');
    assert.equal(await page.locator('input[name="Set"]').count(), 2);
    assert.equal(file(), configWith(siteLines('shop.test|8080/store', 0,
      mirrorLines('m1.shop.test|8080', 0, 5) + mirrorLines('m2.shop.test', 1, 7))));
  });

  await t.test('a second site, found again through the site list', async () => {
    // A "+" in the key: the site form's link must carry it encoded, or the
    // submit would look for "news sport.test".
    await menu('Add site to redirect');
    await typeInto(page.locator('input[name="SiteURL"]'), 'news+sport.test');
    await clickAndWait(page.getByRole('button', { name: '>>' }));
    assert.match(await siteForm().getAttribute('action'), /&SiteURL=news%2Bsport\.test$/);
    await siteForm().getByRole('checkbox').check();
    await clickAndWait(siteForm().getByRole('button', { name: 'Submit' }));
    assert.equal(await field(siteForm(), 'SiteURL').inputValue(), 'news+sport.test');
    assert.equal(await siteForm().getByRole('checkbox').isChecked(), true);

    await menu('Edit site options');
    const list = page.locator('select[name="SiteURL"]');
    assert.deepEqual(await list.locator('option').allInnerTexts(), ['shop.test|8080/store', 'news+sport.test']);
    assert.equal(await list.inputValue(), 'shop.test|8080/store', 'the first site is preselected');
    await list.selectOption('shop.test|8080/store');
    await clickAndWait(page.getByRole('button', { name: 'Edit' }));
    assert.equal(await field(siteForm(), 'SiteURL').inputValue(), 'shop.test/store');
    assert.deepEqual(
      await page.locator('input[name="MirrorURL"][type="text"]').evaluateAll((els) => els.map((e) => e.value)),
      ['m1.shop.test', 'm2.shop.test', ''],
    );
    assert.equal(file(), configWith(siteLines('shop.test|8080/store', 0,
      mirrorLines('m1.shop.test|8080', 0, 5) + mirrorLines('m2.shop.test', 1, 7)) + siteLines('news+sport.test', 1)));
  });

  await t.test('a removed site comes back with its mirrors through the undo in the message', async () => {
    const before = file();
    await menu('Remove site');
    await page.locator('select[name="SiteURL"]').selectOption('shop.test|8080/store');
    await clickAndWait(page.getByRole('button', { name: 'Remove' }));
    assert.match(await content(), /site shop\.test\|8080\/store removed with its 2 mirrors/);
    assert.equal(file(), configWith(siteLines('news+sport.test', 1)));
    await clickAndWait(page.getByRole('button', { name: 'Undo' }));
    assert.match(await content(), /Version \d+ undone! CFG file saved!/);
    assert.equal(file(), before);
    // The result leads back to the list the removal was made from.
    await clickAndWait(page.getByRole('link', { name: 'Back to the list of sites' }));
    assert.ok(page.url().endsWith('?Action=RemoveSite'), page.url());
    assert.ok((await page.locator('select[name="SiteURL"] option').allInnerTexts())
      .some((text) => text.includes('shop.test|8080/store')));
  });

  await t.test('removing a site', async () => {
    await menu('Remove site');
    await page.locator('select[name="SiteURL"]').selectOption('shop.test|8080/store');
    await clickAndWait(page.getByRole('button', { name: 'Remove' }));
    assert.match(await content(), /CFG file saved!/);
    assert.equal(file(), configWith(siteLines('news+sport.test', 1)));
    await menu('Edit site options');
    assert.deepEqual(await page.locator('select[name="SiteURL"] option').allInnerTexts(), ['news+sport.test']);
  });

  await t.test('a site and a mirror named in other scripts', async () => {
    await menu('Add site to redirect');
    await typeInto(page.locator('input[name="SiteURL"]'), 'b\u00fccher.example');
    await clickAndWait(page.getByRole('button', { name: '>>' }));
    // Stored in the ASCII form that browsers send as Host; shown in Unicode.
    assert.equal(await field(siteForm(), 'SiteURL').inputValue(), 'xn--bcher-kva.example');
    assert.match(await content(), /\(b\u00fccher\.example\)/);
    const add = newMirrorForm();
    await typeInto(field(add, 'MirrorURL'), '\u6771\u4eac.example');
    await typeInto(field(add, 'MirrorPort'), '8080');
    await clickAndWait(add.getByRole('button', { name: 'Add' }));
    assert.equal(await field(mirrorForm('xn--1lqs71d.example'), 'MirrorPort').inputValue(), '8080');
    assert.match(await content(), /\(\u6771\u4eac\.example\)/);
    assert.equal(file(), configWith(siteLines('news+sport.test', 1) +
      siteLines('xn--bcher-kva.example', 0, mirrorLines('xn--1lqs71d.example|8080', 0, 1))));
    await menu('Edit site options');
    assert.deepEqual(await page.locator('select[name="SiteURL"] option').allInnerTexts(),
      ['news+sport.test', 'xn--bcher-kva.example (b\u00fccher.example)']);
  });

  await t.test('a site of an older file whose key holds a Latin-1 byte is removed', async () => {
    const before = file();
    // Written by hand in Latin-1 before: the key holds the byte E9.
    fs.writeFileSync(srv.configFile,
      before.replace('} REDIRLIST;\n', `${siteLines('caf\u00e9.test', 0)}} REDIRLIST;\n`), 'latin1');
    await menu('Remove site');
    const list = page.locator('select[name="SiteURL"]');
    assert.ok((await list.locator('option').allInnerTexts()).includes('caf\\xE9.test'));
    await list.selectOption('caf\\xE9.test');
    await clickAndWait(page.getByRole('button', { name: 'Remove' }));
    assert.match(await content(), /CFG file saved!/);
    assert.equal(file(), before);
  });

  await t.test('the history lists the changes, and the first version is restored', async () => {
    await menu('Change history');
    const rows = page.locator('table[border="1"] tr');
    assert.ok(await rows.count() > 10, 'every change is listed');
    assert.match(await rows.nth(1).innerText(), /DoRemoveSite\s+site caf\\xE9\.test removed/);
    // The oldest, last on the page: the creation of the file.
    await clickAndWait(rows.last().getByRole('link'));
    assert.match(await content(), /Version 1:[\s\S]*DoConfig[\s\S]*CFG file created/);
    await clickAndWait(page.getByRole('button', { name: 'Restore this version' }));
    assert.match(await content(), /Version 1 restored! CFG file saved!/);
    assert.equal(file(), '{ MAIN:\n} MAIN;\n{ REDIRLIST:\n} REDIRLIST;\n');
    await menu('Edit site options');
    assert.equal(await page.locator('select[name="SiteURL"] option').count(), 0);
  });

  await t.test('no request failed along the way', () => {
    assert.deepEqual(badResponses, []);
  });
});
