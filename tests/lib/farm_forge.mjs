// Versions put into a farm's etcd keys by hand, as someone with write
// access to etcd could: a file's chunk and record written around the tool,
// unsigned or signed with a key of one's own. Every etcd access goes
// through `put(key, bytes)`, so that a suite speaking to etcd with TLS and
// users forges the same way as one speaking plain HTTP.
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';

export const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// The text a version's signature is taken over: the domain's line, then
// each signed field as "name length:value" and a line end (the lengths in
// bytes of the UTF-8 text).
export function signedText(farm, record) {
  const fields = [
    ['farm', farm],
    ['version', String(record.version)],
    ['digest', record.digest],
    ['size', String(record.size)],
    ['chunks', record.chunks.join(',')],
    ['time', String(record.time)],
    ['author', record.author ?? ''],
    ['address', record.address ?? ''],
    ['action', record.action ?? ''],
    ['summary', record.summary ?? ''],
  ];
  let text = 'corvane-farm-version-1\n';
  for (const [name, value] of fields) text += `${name} ${Buffer.byteLength(value, 'utf8')}:${value}\n`;
  return Buffer.from(text, 'utf8');
}

// A signing key of one's own (not one the farm trusts), with its id as
// the tool names a key: the first 8 bytes of its public key's SHA-256.
export function strangerKey() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const raw = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32);
  return { privateKey, id: sha256(raw).slice(0, 16) };
}

// The file `text` as one chunk the way the farm stores it: one zstd frame.
export function zstdFrame(text) {
  const r = spawnSync('zstd', ['-q', '-c'], { input: Buffer.from(text, 'latin1') });
  if (r.status !== 0) throw new Error(`zstd: ${r.stderr}`);
  return r.stdout;
}

// Puts `text` into farm `farm` as version `version`, its chunk and its
// record (based on `base`, a record read from the farm, with `changes`
// over it), under versions/<n> and as `current`. `key`: a strangerKey to
// sign with (null: unsigned). Answers the record written.
export function forgeVersion({ put, farm, base, version, text, key = null, changes = {} }) {
  const record = { ...base, version, time: Math.floor(Date.now() / 1000), author: 'forger',
    summary: 'forged', ...changes };
  delete record.signature;
  delete record.key;
  if (text !== undefined) {
    const bytes = Buffer.from(text, 'latin1');
    record.digest = sha256(bytes);
    record.size = bytes.length;
    record.chunks = bytes.length === 0 ? [] : [sha256(bytes)];
    if (bytes.length > 0) put(`/corvane/${farm}/blobs/${record.chunks[0]}`, zstdFrame(text));
  }
  if (key) {
    record.signature = crypto.sign(null, signedText(farm, record), key.privateKey).toString('base64');
    record.key = key.id;
  }
  const json = Buffer.from(JSON.stringify(record), 'utf8');
  put(`/corvane/${farm}/versions/${String(version).padStart(20, '0')}`, json);
  put(`/corvane/${farm}/current`, json);
  return record;
}

// `put` for forgeVersion through etcdctl (the value on its standard input,
// whatever its size); `args` go before the command (endpoints, TLS, user).
export function etcdctlPut(args, env = process.env) {
  return (key, bytes) => {
    const r = spawnSync('etcdctl', [...args, 'put', key], { input: bytes, env: { ...env, ETCDCTL_API: '3' } });
    if (r.status !== 0) throw new Error(`etcdctl put ${key}: ${r.stderr}`);
  };
}
