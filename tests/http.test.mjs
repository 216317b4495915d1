// The administration tool behind a real lighttpd: pages, submits, the
// logo, and the framing of responses on a kept-alive connection.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { withoutAddedMarkup } from './lib/added_markup.mjs';
import { Connection, get, gifSize, postForm } from './lib/http.mjs';
import { demoConfig, readRegistryValue, scriptName, startServer } from './lib/server.mjs';

const logoQuery = '?_$Image$Int$_=103';

// The page as the tool has always written it (see added_markup.mjs).
const text = (res) => withoutAddedMarkup(res.body.toString('latin1'));

// Every page sits in the same frame: header with title, logo and menu,
// footer closing the document.
function assertFramed(body) {
  assert.match(body, /^<html>\n<head>\n<title>Vantoq Request Corvane filter<\/title>\n/);
  assert.ok(body.includes(`<div align="right"><img src="${scriptName}${logoQuery}"></div>\n`),
    'logo link in the title bar');
  for (const [action, label] of [['', 'Registry configuration'], ['General', 'General options'],
    ['AddSite', 'Add site to redirect'], ['EditSites', 'Edit site options'],
    ['RemoveSite', 'Remove site']]) {
    assert.ok(body.includes(`<a href="${scriptName}?Action=${action}">${label}</a>`), `menu entry ${label}`);
  }
  assert.match(body, /<\/body>\n<\/html>\n$/);
}

// The demo configuration with its MAIN section replaced.
function withMain(config, lines) {
  return config.replace(/\{ MAIN:\n[\s\S]*?\} MAIN;\n/, `{ MAIN:\n${lines.map((l) => `    ${l}\n`).join('')}} MAIN;\n`);
}

describe('served with the demo configuration', () => {
  let srv;
  before(async () => { srv = await startServer({ config: demoConfig() }); });
  after(async () => { assert.equal(await srv?.stop(), '', 'nothing on standard error'); });

  test('the start page is the registry page showing the configuration path', async () => {
    const res = await get(srv.url());
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'text/html; charset=utf-8');
    const body = text(res);
    assertFramed(body);
    assert.ok(body.includes('This is main administration tool for Vantoq Request Corvane.<BR>\n'));
    assert.ok(body.includes(`<form method="POST" action="${scriptName}?Action=DoConfig">\n`));
    assert.ok(body.includes(`\t\t<input type="text" name="Config" size="40" value="${srv.configFile}">\n`));
  });

  test('the server root redirects to the tool', async () => {
    const res = await get(`${srv.origin}/`);
    assert.equal(res.status, 302);
    assert.equal(res.headers.get('location'), scriptName);
  });

  test('the logo is a GIF of 88 by 31 pixels, exactly as long as announced', async () => {
    const res = await get(srv.url(logoQuery));
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'image/gif');
    assert.equal(Number(res.headers.get('content-length')), res.body.length);
    assert.deepEqual(gifSize(res.body), { width: 88, height: 31 });
  });

  test('a kept-alive connection serves the logo, a missing image and then a page', async () => {
    const conn = new Connection(srv.port);
    await conn.open();
    try {
      const logo = await conn.request(`${scriptName}${logoQuery}`);
      assert.equal(logo.status, 200);
      assert.equal(logo.headers.get('content-type'), 'image/gif');
      assert.deepEqual(gifSize(logo.body), { width: 88, height: 31 });

      const missing = await conn.request(`${scriptName}?_$Image$Int$_=104`);
      assert.equal(missing.status, 200);
      assert.equal(missing.headers.get('content-type'), 'image/gif');
      assert.equal(missing.body.length, 0);

      // Parsed strictly after the two images: had either run past its
      // length, this would not start with a status line.
      const page = await conn.request(`${scriptName}?Action=General`);
      assert.equal(page.status, 200);
      const body = text(page);
      assertFramed(body);
      assert.ok(body.includes('<p><b>General options:</b></p>\n'));
      assert.equal(conn.buffer.length, 0, 'nothing after the page');
    } finally {
      conn.close();
    }
  });

  test('the general options page shows the values of the file', async () => {
    const body = text(await get(srv.url('?Action=General')));
    assertFramed(body);
    assert.ok(body.includes(`<form method="POST" action="${scriptName}?Action=DoGeneral">\n`));
    assert.ok(body.includes('  <p>\n\t\n\t\t<input type="checkbox" name="Disable" value="ON">\n\t\n'),
      'unticked box');
    assert.ok(body.includes('\t\tvalue="/var/log/corvane/redirect.log"\n\t>\n'));
    assert.ok(body.includes('\t\tvalue="/var/www/corvane/all-mirrors-down.html">\n'));
  });

  test('the site lists name every site and preselect the first', async () => {
    for (const [action, target, button] of [['EditSites', 'SiteSettings', 'Edit'],
      ['RemoveSite', 'DoRemoveSite', 'Remove']]) {
      const body = text(await get(srv.url(`?Action=${action}`)));
      assert.ok(body.includes(`<form method="POST" action="${scriptName}?Action=${target}">\n`), action);
      assert.ok(body.includes('\t\t<option value="shop.test" selected>\n\t\t\tshop.test </option>\n'), action);
      assert.ok(body.includes('\t\t<option value="docs.test|8080/manual" >\n\t\t\tdocs.test|8080/manual </option>\n'), action);
      assert.ok(body.includes(`  &nbsp;<input type="submit" name="B1" value="${button}"> </p>\n`), action);
    }
  });

  test('the site settings page splits the key and lists the mirrors', async () => {
    const res = await postForm(srv.url('?Action=SiteSettings'), [['SiteURL', 'docs.test|8080/manual'], ['B1', 'Edit']]);
    const body = text(res);
    assertFramed(body);
    assert.ok(body.includes(`<form method="POST" action="${scriptName}?Action=DoSiteSettings&SiteURL=docs.test|8080/manual">\n`));
    assert.ok(body.includes('\t<input type="text" name="SiteURL" size="25"\tvalue="docs.test/manual">&nbsp;&nbsp;\n'));
    assert.ok(body.includes('\t<input type="text" name="Port" size="2" value="8080">\n'));
    assert.ok(body.includes(`action="${scriptName}?Action=DoSiteSettings&MirrorURL=mirror.docs.test|8081/manual">\n`));
    assert.ok(body.includes('\t\t\tvalue="mirror.docs.test/manual">&nbsp;&nbsp;&nbsp;\n'));
    assert.ok(body.includes('\t\t\tvalue="8081">&nbsp;&nbsp;&nbsp;\n'));
    assert.ok(body.includes('\t\t\t<input type="checkbox" name="Disable" value="ON" checked>\n'), 'disabled mirror ticked');
    assert.ok(body.includes('\t\t<input type="text" name="Weight" size="2" value="10">\n'));
  });
});

describe('submitting forms changes the file', () => {
  let srv;
  let config;
  before(async () => {
    config = demoConfig();
    srv = await startServer({ config });
  });
  after(async () => { assert.equal(await srv?.stop(), '', 'nothing on standard error'); });

  test('general options are stored and reported', async () => {
    const body = text(await postForm(srv.url('?Action=DoGeneral'), [
      ['Disable', 'ON'], ['LogFile', '/srv/logs/redir.log'], ['E_AllDisabled_File', '/srv/www/down.htm'], ['B1', 'Submit'],
    ]));
    assertFramed(body);
    assert.ok(body.includes('CFG file saved!'));
    assert.ok(!body.includes('name="LogFile"'), 'the form is not shown again');
    config = withMain(config, ['(int)Disable=1', '(string)Log=/srv/logs/redir.log', '(string)E_AllDisabled=/srv/www/down.htm']);
    assert.equal(srv.readConfig(), config);
  });

  test('adding a site with a port opens its settings page and appends it', async () => {
    const body = text(await postForm(srv.url('?Action=DoAddSite'), [['SiteURL', 'new.test'], ['Port', '8080'], ['submit', '>>']]));
    assertFramed(body);
    assert.ok(body.includes('<p><b>Redirection settings:</b></p>\n'));
    assert.ok(body.includes('\t<input type="text" name="SiteURL" size="25"\tvalue="new.test">&nbsp;&nbsp;\n'));
    assert.ok(body.includes('\t<input type="text" name="Port" size="2" value="8080">\n'));
    config = config.replace('} REDIRLIST;\n', '    { new.test|8080:\n        (int)Disable=0\n    } new.test|8080;\n} REDIRLIST;\n');
    assert.equal(srv.readConfig(), config);
  });

  test('refused submits report their message and leave the file alone', async () => {
    const cases = [
      ['?Action=DoAddSite', [['SiteURL', ''], ['Port', '80']], 'Empty site URL is not accepted!'],
      ['?Action=DoAddSite', [['SiteURL', 'NEW.TEST'], ['Port', '8080']], 'Site with such URL and port already exists for redirection!'],
      ['?Action=DoSiteSettings&SiteURL=new.test|8080', [['SiteURL', 'new.test'], ['Port', 'abc'], ['MainSubmit', 'Submit']],
        'Integer number required in the Port field!'],
      ['?Action=DoSiteSettings&SiteURL=new.test|8080', [['SiteURL', 'shop.test'], ['Port', '80'], ['MainSubmit', 'Submit']],
        'Site with such URL and port already exists for redirection!'],
      ['?Action=DoSiteSettings', [['MirrorURL', ''], ['MirrorPort', '80'], ['Weight', '1'], ['SiteURL', 'shop.test'], ['Add', 'Add']],
        'Empty URL for mirror site is not accepted!'],
      ['?Action=DoSiteSettings', [['MirrorURL', 'm1.shop.test'], ['MirrorPort', '8080'], ['Weight', '1'], ['SiteURL', 'shop.test'], ['Add', 'Add']],
        'Redirection mirror with that URL and port already exists for that site!'],
    ];
    for (const [query, fields, message] of cases) {
      const body = text(await postForm(srv.url(query), fields));
      assert.ok(body.includes(message), `${query} ${JSON.stringify(fields)} says ${message}`);
      assert.equal(srv.readConfig(), config, `${query} ${JSON.stringify(fields)} changes nothing`);
    }
  });

  test('mirrors are added, set and removed through the site settings forms', async () => {
    let body = text(await postForm(srv.url('?Action=DoSiteSettings'), [
      ['MirrorURL', 'm1.new.test'], ['MirrorPort', '8080'], ['Weight', '25'], ['SiteURL', 'new.test|8080'], ['Add', 'Add'],
    ]));
    assert.ok(body.includes('\t\t\tvalue="m1.new.test">&nbsp;&nbsp;&nbsp;\n'));
    body = text(await postForm(srv.url('?Action=DoSiteSettings'), [
      ['MirrorURL', 'm2.new.test'], ['MirrorPort', ''], ['Weight', '0'], ['Disable', 'ON'], ['SiteURL', 'new.test|8080'], ['Add', 'Add'],
    ]));
    const mirror = (key, disable, weight) =>
      `        { ${key}:\n            (int)Disable=${disable}\n            (int)Weight=${weight}\n            (int)Responding=1\n        } ${key};\n`;
    const site = (mirrors) => `    { new.test|8080:\n        (int)Disable=0\n${mirrors}    } new.test|8080;\n`;
    const base = config.replace(/    \{ new\.test\|8080:\n[\s\S]*?    \} new\.test\|8080;\n/, '@SITE@');
    assert.equal(srv.readConfig(), base.replace('@SITE@', site(mirror('m1.new.test|8080', 0, 10) + mirror('m2.new.test', 1, 1))));

    body = text(await postForm(srv.url('?Action=DoSiteSettings&MirrorURL=m1.new.test|8080'), [
      ['MirrorURL', 'm1.new.test'], ['MirrorPort', '8081'], ['Weight', '4'], ['Disable', 'ON'], ['SiteURL', 'new.test|8080'], ['Set', 'Set'],
    ]));
    assert.ok(body.includes('\t\t\tvalue="8081">&nbsp;&nbsp;&nbsp;\n'));
    assert.equal(srv.readConfig(), base.replace('@SITE@', site(mirror('m1.new.test|8081', 1, 4) + mirror('m2.new.test', 1, 1))));

    body = text(await postForm(srv.url('?Action=DoSiteSettings&MirrorURL=m2.new.test'), [
      ['MirrorURL', 'm2.new.test'], ['MirrorPort', '80'], ['Weight', '1'], ['SiteURL', 'new.test|8080'], ['Remove', 'Remove'],
    ]));
    // Gone from the forms; named by the message, with its undo.
    assert.ok(!body.includes('value="m2.new.test"'));
    assert.ok(body.includes(': mirror m2.new.test of new.test|8080 removed.</p>\n'));
    assert.ok(body.includes('<input type="submit" name="Undo" value="Undo">'));
    config = base.replace('@SITE@', site(mirror('m1.new.test|8081', 1, 4)));
    assert.equal(srv.readConfig(), config);
  });

  test('renaming a site keeps its place and its mirrors', async () => {
    const body = text(await postForm(srv.url('?Action=DoSiteSettings&SiteURL=new.test|8080'), [
      ['SiteURL', 'new.test/shop'], ['Port', '8080'], ['Disable', 'ON'], ['MainSubmit', 'Submit'],
    ]));
    assert.ok(body.includes('\t<input type="text" name="SiteURL" size="25"\tvalue="new.test/shop">&nbsp;&nbsp;\n'));
    config = config.replace('    { new.test|8080:\n        (int)Disable=0\n', '    { new.test|8080/shop:\n        (int)Disable=1\n')
      .replace('    } new.test|8080;\n', '    } new.test|8080/shop;\n');
    assert.equal(srv.readConfig(), config);
  });

  test('removing a site takes it and its mirrors out of the file', async () => {
    const body = text(await postForm(srv.url('?Action=DoRemoveSite'), [['SiteURL', 'shop.test'], ['B1', 'Remove']]));
    assert.ok(body.includes('CFG file saved!'));
    config = config.replace(/    \{ shop\.test:\n[\s\S]*?    \} shop\.test;\n/, '');
    assert.equal(srv.readConfig(), config);
    const list = text(await get(srv.url('?Action=EditSites')));
    assert.ok(!list.includes('value="shop.test"'));
    // Every request loads the file afresh, so the emptied slot is gone and
    // the next site is the first one.
    assert.ok(list.includes('\t\t<option value="docs.test|8080/manual" selected>\n'));
  });

  test('an emptied log file and an unticked box are stored as such', async () => {
    const body = text(await postForm(srv.url('?Action=DoGeneral'), [
      ['LogFile', ''], ['E_AllDisabled_File', '/srv/www/down.htm'], ['B1', 'Submit'],
    ]));
    assert.ok(body.includes('CFG file saved!'));
    config = withMain(config, ['(int)Disable=0', '(string)Log=', '(string)E_AllDisabled=/srv/www/down.htm']);
    assert.equal(srv.readConfig(), config);
    const page = text(await get(srv.url('?Action=General')));
    assert.ok(page.includes('\t<input type="text" name="LogFile" size="47"\n\t\tvalue=""\n'));
    // Removing a site that is not there changes nothing and says so.
    const missing = text(await postForm(srv.url('?Action=DoRemoveSite'), [['SiteURL', 'gone.test'], ['B1', 'Remove']]));
    assert.ok(missing.includes('Site with such URL and port does not exist for redirection!'));
    assert.equal(srv.readConfig(), config);
    // The empty log line is kept by the next saves, which do not touch it
    // (a site added and removed again).
    await postForm(srv.url('?Action=DoAddSite'), [['SiteURL', 'tmp.test'], ['Port', '80']]);
    const again = text(await postForm(srv.url('?Action=DoRemoveSite'), [['SiteURL', 'tmp.test'], ['B1', 'Remove']]));
    assert.ok(again.includes('CFG file saved!'));
    assert.equal(srv.readConfig(), config);
  });
});

describe('a new installation', () => {
  let srv;
  before(async () => { srv = await startServer({ registry: null }); });
  after(async () => { assert.equal(await srv?.stop(), '', 'nothing on standard error'); });

  test('pages other than the registry page report the missing registry value', async () => {
    for (const action of ['General', 'EditSites', 'AddSite', 'RemoveSite']) {
      const body = text(await get(srv.url(`?Action=${action}`)));
      assertFramed(body);
      assert.ok(body.includes('<html><body>An error #1 occured!<br>Error message: No registry configuration available! Run Registry configuration from the menu.</body></html>'), action);
    }
    const start = text(await get(srv.url()));
    assert.ok(!start.includes('An error #'));
    assert.ok(start.includes('\t\t<input type="text" name="Config" size="40" value="">\n'));
  });

  test('setting the configuration path stores it, creates the file and says so', async () => {
    const file = path.join(srv.dir, 'config', 'new.cfg');
    const done = text(await postForm(srv.url('?Action=DoConfig'), [['Config', file], ['B1', 'Submit']]));
    assert.ok(done.includes('Configuration saved successfuly!'));
    assert.ok(!done.includes('An error #'));
    assert.equal(readRegistryValue(srv.registry), file);
    assert.equal(fs.readFileSync(file, 'latin1'), '{ MAIN:\n} MAIN;\n{ REDIRLIST:\n} REDIRLIST;\n');
    const start = text(await get(srv.url()));
    assert.ok(start.includes(`\t\t<input type="text" name="Config" size="40" value="${file}">\n`));
    const general = text(await get(srv.url('?Action=General')));
    assert.ok(!general.includes('An error #'));
    assert.ok(general.includes('<p><b>General options:</b></p>\n'));
  });

  test('a path in a missing directory is stored, said to be unusable, and reports error 2', async () => {
    const missing = path.join(srv.dir, 'nowhere', 'x.cfg');
    const body = text(await postForm(srv.url('?Action=DoConfig'), [['Config', missing], ['B1', 'Submit']]));
    assert.ok(body.includes(`The path is stored, but the CFG file "${missing}" can neither be read nor created`));
    assert.equal(readRegistryValue(srv.registry), missing);
    const page = text(await get(srv.url('?Action=EditSites')));
    assert.ok(page.includes('<html><body>An error #2 occured!<br>Error message: The specifiled CFG file can\'t be loaded.</body></html>'));
    assert.ok(!page.includes('<select'));
  });
});

// A form post with the headers a browser adds to say where it comes from;
// node:http sends them exactly as given.
function postFrom(url, fields, headers) {
  const body = new URLSearchParams(fields).toString();
  return new Promise((resolve, reject) => {
    const req = http.request(url, {
      method: 'POST',
      headers: {
        'content-type': 'application/x-www-form-urlencoded',
        'content-length': Buffer.byteLength(body),
        ...headers,
      },
    }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

describe('changes sent from another web site', () => {
  let srv;
  let config;
  before(async () => {
    config = demoConfig();
    srv = await startServer({ config });
  });
  after(async () => { assert.equal(await srv?.stop(), '', 'nothing on standard error'); });

  const refusal = 'This change was sent from another web site and is refused - make it from these pages.';
  const change = [['LogFile', '/tmp/evil.log'], ['E_AllDisabled_File', ''], ['B1', 'Submit']];

  test('are refused and change nothing', async () => {
    for (const headers of [
      { origin: 'http://evil.test' },
      { origin: 'null' },
      { 'sec-fetch-site': 'cross-site' },
      { referer: 'http://evil.test/form.html' },
    ]) {
      const res = await postFrom(srv.url('?Action=DoGeneral'), change, headers);
      assert.equal(res.status, 200);
      const body = text(res);
      assertFramed(body);
      assert.ok(body.includes(refusal), `${JSON.stringify(headers)} is refused`);
      assert.equal(srv.readConfig(), config, `${JSON.stringify(headers)} changes nothing`);
    }
  });

  test('are refused when a sibling subdomain sends them', async () => {
    const res = await postFrom(srv.url('?Action=DoGeneral'), change, {
      origin: srv.origin, 'sec-fetch-site': 'same-site',
    });
    assert.ok(text(res).includes(refusal));
    assert.equal(srv.readConfig(), config);
  });

  test('through a link or an image (GET, HEAD) change nothing and answer 405', async () => {
    for (const method of ['GET', 'HEAD']) {
      for (const action of ['DoGeneral', 'DoConfig', 'DoRemoveSite&SiteURL=shop.test']) {
        const res = await fetch(srv.url(`?Action=${action}`), { method, redirect: 'manual' });
        const body = withoutAddedMarkup(await res.text());
        assert.equal(res.status, 405, `${method} ${action}`);
        assert.equal(res.headers.get('allow'), 'POST');
        if (method === 'GET') {
          assertFramed(body);
          assert.ok(body.includes('Changes are made only by the forms of these pages - nothing was changed.'));
        }
        assert.equal(srv.readConfig(), config, `${method} ${action} changes nothing`);
      }
    }
  });

  test('no response of the tool may be framed by another page', async () => {
    for (const query of ['', '?Action=EditSites', '?_$Image$Int$_=103', '?Action=DoGeneral']) {
      const res = await get(srv.url(query));
      assert.equal(res.headers.get('x-frame-options'), 'DENY', query);
      assert.equal(res.headers.get('content-security-policy'), "frame-ancestors 'none'", query);
      assert.equal(res.headers.get('x-content-type-options'), 'nosniff', query);
    }
  });

  test('pass when they come from the tool\'s own pages', async () => {
    const res = await postFrom(srv.url('?Action=DoGeneral'), [['LogFile', config.match(/\(string\)Log=(.*)/)[1]],
      ['E_AllDisabled_File', config.match(/\(string\)E_AllDisabled=(.*)/)[1]], ['B1', 'Submit']], {
      origin: srv.origin, 'sec-fetch-site': 'same-origin', referer: srv.url('?Action=General'),
    });
    const body = text(res);
    assert.ok(body.includes('CFG file saved!'));
    assert.ok(!body.includes(refusal));
    config = srv.readConfig();
  });

  test('do not concern pages that only read', async () => {
    const res = await get(srv.url('?Action=EditSites'), { 'sec-fetch-site': 'cross-site' });
    const body = text(res);
    assert.ok(body.includes('<option value="shop.test" selected>'));
    assert.ok(!body.includes(refusal));
  });
});
