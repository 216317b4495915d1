// What the farm's suites share: waiting for a state the farm reaches by
// itself, and scripts/etcd-cluster.sh.
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { repoRoot } from './server.mjs';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits until `check` answers a true value, for at most `limit` ms: a
// correctness limit, not a measure of speed.
export async function waitUntil(what, limit, check) {
  const deadline = Date.now() + limit;
  for (;;) {
    const last = await check();
    if (last) return last;
    if (Date.now() > deadline) throw new Error(`not within ${limit} ms: ${what}`);
    await sleep(100);
  }
}

// scripts/etcd-cluster.sh with `args` ("start DIR PORT", "stop DIR", ...):
// what it printed (the endpoints, for a start).
export function cluster(...args) {
  const r = spawnSync('bash', [path.join(repoRoot, 'scripts', 'etcd-cluster.sh'), ...args],
    { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`etcd-cluster.sh ${args.join(' ')}: ${r.stderr}`);
  return r.stdout.trim();
}
