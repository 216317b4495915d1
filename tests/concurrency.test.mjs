// Administrators submitting at the same time, through a real lighttpd that
// runs one program per request: no submit undoes another's change, and the
// configuration file is whole at every moment, as a reader that reads it
// over and over during the run sees it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Worker } from 'node:worker_threads';
import { withoutAddedMarkup } from './lib/added_markup.mjs';
import { postForm } from './lib/http.mjs';
import { startServer } from './lib/server.mjs';
import { parseWholeConfig } from './lib/whole_config.mjs';

const clients = 8;
const sitesPerClient = 25;
const startConfig = '{ MAIN:\n    (int)Disable=0\n} MAIN;\n{ REDIRLIST:\n} REDIRLIST;\n';
const siteKey = (client, n) => `c${client}-site${n}.test`;


// Reads the file in a loop on its own thread until told to stop; reports
// how many reads it made, the first bad ones, and whether the number of
// sites ever went down (a lost update seen as it happens).
const readerSource = `
const { workerData, parentPort } = require('node:worker_threads');
const fs = require('node:fs');
const parseWholeConfig = ${parseWholeConfig.toString()};
const stop = new Int32Array(workerData.stop);
let reads = 0, last = 0, fewer = 0;
const bad = [];
while (Atomics.load(stop, 0) === 0) {
  const text = fs.readFileSync(workerData.file, 'latin1');
  reads++;
  try {
    const n = parseWholeConfig(text).length;
    if (n < last) fewer++;
    last = n;
  } catch (e) {
    if (bad.length < 3) bad.push(e.message + ' in ' + JSON.stringify(text.slice(-200)));
  }
}
parentPort.postMessage({ reads, bad, fewer });
`;

function startReader(file) {
  const stop = new SharedArrayBuffer(4);
  const worker = new Worker(readerSource, { eval: true, workerData: { file, stop } });
  const result = new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  return {
    async finish() {
      Atomics.store(new Int32Array(stop), 0, 1);
      return result;
    },
  };
}

describe('eight administrators adding sites at once', () => {
  let srv;
  // Room in the history for every submit.
  before(async () => {
    srv = await startServer({ config: startConfig, env: { CORVANE_HISTORY_VERSIONS: '1000' } });
  });
  after(async () => { assert.equal(await srv?.stop(), '', 'nothing on standard error'); });

  test(`${clients * sitesPerClient} additions from ${clients} clients all arrive, the file whole throughout`,
    { timeout: 180000 }, async (t) => {
      const reader = startReader(srv.configFile);
      const refusals = [];
      let slowest = 0;
      const client = async (c) => {
        for (let n = 0; n < sitesPerClient; n++) {
          const sent = Date.now();
          const res = await postForm(srv.url('?Action=DoAddSite'),
            [['SiteURL', siteKey(c, n)], ['Port', '80'], ['submit', '>>']]);
          slowest = Math.max(slowest, Date.now() - sent);
          const body = withoutAddedMarkup(res.body.toString('latin1'));
          if (res.status !== 200 || !body.includes('<p><b>Redirection settings:</b></p>\n')) {
            const content = body.replace(/^[\s\S]*<TD valign="top" bgcolor="#FFFFFF">\n/, '');
            refusals.push(`${siteKey(c, n)}: ${res.status} ${content.slice(0, 120)}`);
          }
        }
      };
      await Promise.all(Array.from({ length: clients }, (_, c) => client(c)));
      const seen = await reader.finish();
      t.diagnostic(`the reader read the file ${seen.reads} times during the run`);
      t.diagnostic(`the slowest submit took ${slowest} ms`);

      assert.deepEqual(refusals, [], 'every addition was accepted');
      assert.deepEqual(seen.bad, [], `each of ${seen.reads} reads during the run saw a whole file`);
      assert.ok(seen.reads > clients, `the reader read during the run (${seen.reads} reads)`);

      const sites = parseWholeConfig(srv.readConfig());
      const expected = [];
      for (let c = 0; c < clients; c++) {
        for (let n = 0; n < sitesPerClient; n++) expected.push(siteKey(c, n));
      }
      assert.equal(sites.length, expected.length,
        `${expected.length} sites added, ${expected.length - sites.length} of them lost`);
      assert.deepEqual([...sites].sort(), expected.sort());
      assert.equal(seen.fewer, 0, 'the reader never saw the number of sites go down');

      // Beside the file: its history, the lock file, kept, and no temporary file.
      const dir = path.dirname(srv.configFile);
      const name = path.basename(srv.configFile);
      assert.deepEqual(fs.readdirSync(dir).sort(), [`.${name}.history`, name, `${name}.lock`]);

      // One version per submit, numbered without a gap after the file as
      // it was (version 0), each naming its own site; no intent left over.
      const history = path.join(dir, `.${name}.history`);
      const files = fs.readdirSync(history).sort();
      const total = clients * sitesPerClient;
      assert.deepEqual(files, Array.from({ length: total + 1 },
        (_, n) => `${String(n).padStart(10, '0')}.version`));
      const summaries = files.slice(1).map((f) => {
        const head = fs.readFileSync(path.join(history, f), 'latin1').split('\n\n')[0];
        return head.match(/^summary (.*)$/m)[1];
      });
      assert.deepEqual(summaries.sort(), expected.map((k) => `site ${k} added`).sort());
    });
});
