// A page of another origin (a second lighttpd on another loopback port)
// tries what an attacker's page would, in headless Chromium, against an
// administrator's tool: an image whose address is a submit action, the
// tool's pages in frames with a click on their buttons, and a form that
// posts itself. None of it may change the configuration or the registry.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { demoConfig, readRegistryValue, startServer } from '../lib/server.mjs';
import { launchChromium } from './chromium.mjs';

let tool;
let other;
let browser;
let context;

before(async () => {
  tool = await startServer({ config: demoConfig() });
  other = await startServer({ registry: null });
  browser = await launchChromium();
  ({ context } = browser);
});

after(async () => {
  await browser?.close();
  assert.equal(await tool?.stop(), '', 'nothing on standard error');
  await other?.stop();
});

// Puts `html` on the other origin's server and opens it in a new tab.
async function openForeignPage(name, html) {
  fs.writeFileSync(path.join(other.dir, 'htdocs', name), html);
  const page = await context.newPage();
  page.setDefaultTimeout(5000);
  await page.goto(`${other.origin}/${name}`, { waitUntil: 'load' });
  return page;
}

function unchanged(before) {
  assert.equal(tool.readConfig(), before.config, 'the configuration file is unchanged');
  assert.equal(readRegistryValue(tool.registry), before.registry, 'the registry is unchanged');
}

function state() {
  return { config: tool.readConfig(), registry: readRegistryValue(tool.registry) };
}

test('images whose addresses are submit actions change nothing', async () => {
  const before = state();
  // Without a Referer, as an attacker's page would send them; the browser
  // marks them same-site (another port of the same host), which must not
  // be enough either.
  const images = ['DoGeneral', 'DoConfig', 'DoRemoveSite&SiteURL=shop.test', 'DoAddSite&SiteURL=x.test']
    .map((a) => `<img referrerpolicy="no-referrer" src="${tool.url(`?Action=${a}`)}">`).join('\n');
  const page = await openForeignPage('images.html', `<html><body>${images}</body></html>`);
  // Let every image request finish.
  await page.waitForLoadState('networkidle');
  await page.close();
  unchanged(before);
});

test('the tool cannot be framed, so a framed click removes nothing', async () => {
  const before = state();
  const page = await openForeignPage('frames.html', `<html><body>
    <iframe name="remove" src="${tool.url('?Action=RemoveSite')}" width="600" height="300"></iframe>
    <iframe name="general" src="${tool.url('?Action=General')}" width="600" height="300"></iframe>
    </body></html>`);
  await page.waitForLoadState('networkidle');
  for (const name of ['remove', 'general']) {
    const frame = page.frame({ name });
    assert.ok(frame, `frame ${name}`);
    // A refused frame shows the browser's error page, not the tool.
    const buttons = await frame.locator('input[type=submit]').count().catch(() => 0);
    assert.equal(buttons, 0, `frame ${name} shows no button of the tool`);
    await frame.locator('input[type=submit]').first().click({ timeout: 1000 }).catch(() => {});
  }
  await page.waitForTimeout(300);
  await page.close();
  unchanged(before);
});

test('a form of another origin that posts itself is refused', async () => {
  const before = state();
  const page = await openForeignPage('post.html', `<html><body onload="document.forms[0].submit()">
    <form method="POST" action="${tool.url('?Action=DoRemoveSite')}">
      <input type="hidden" name="SiteURL" value="shop.test">
    </form></body></html>`);
  await page.waitForURL(/corvane-admin/);
  assert.match(await page.content(), /sent from another web site and is refused/);
  await page.close();
  unchanged(before);
});

test('the same submits from the tool itself still work', async () => {
  const page = await context.newPage();
  await page.goto(tool.url('?Action=RemoveSite'), { waitUntil: 'load' });
  await Promise.all([page.waitForNavigation({ waitUntil: 'load' }),
    page.locator('input[value=Remove]').click()]);
  assert.match(await page.content(), /CFG file saved!/);
  assert.doesNotMatch(tool.readConfig(), /\{ shop\.test:/);
  await page.close();
});
