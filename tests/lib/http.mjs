// HTTP helpers for the tests: plain requests through fetch, and a raw
// HTTP/1.1 connection that reads responses strictly by their framing, so
// that a response whose body runs past its announced length shows up as a
// broken next response instead of being hidden by a tolerant client.
import net from 'node:net';

// A GET is asked again once when its connection failed before an answer: a
// kept-alive connection that the server closed after its idle time, as the
// test waited, can be taken for the next request in that very moment (a
// browser asks again too; a GET changes nothing).
export async function get(url, headers = {}) {
  let res;
  try {
    res = await fetch(url, { redirect: 'manual', headers });
  } catch (err) {
    if (!(err instanceof TypeError)) throw err;
    res = await fetch(url, { redirect: 'manual', headers });
  }
  return { status: res.status, headers: res.headers, body: Buffer.from(await res.arrayBuffer()) };
}

// Posts fields as a browser posts a form (application/x-www-form-urlencoded).
// `fields` is a list of [name, value] pairs, so a name may repeat.
export async function postForm(url, fields) {
  const body = new URLSearchParams(fields).toString();
  const res = await fetch(url, {
    method: 'POST',
    redirect: 'manual',
    headers: { 'content-type': 'application/x-www-form-urlencoded' },
    body,
  });
  return { status: res.status, headers: res.headers, body: Buffer.from(await res.arrayBuffer()) };
}

// One kept-alive connection. request() sends one request and resolves with
// the parsed response; bytes after that response stay buffered and are
// parsed as the start of the next one.
export class Connection {
  constructor(port) {
    this.port = port;
    this.buffer = Buffer.alloc(0);
    this.waiters = [];
    this.closed = false;
  }

  open() {
    return new Promise((resolve, reject) => {
      this.socket = net.connect({ host: '127.0.0.1', port: this.port }, resolve);
      this.socket.once('error', reject);
      this.socket.on('data', (d) => { this.buffer = Buffer.concat([this.buffer, d]); this.wake(); });
      this.socket.on('close', () => { this.closed = true; this.wake(); });
    });
  }

  wake() {
    const w = this.waiters;
    this.waiters = [];
    for (const f of w) f();
  }

  // Waits until `n` bytes are buffered (or the peer closed); gives up after
  // a few seconds so that a short response fails the test instead of hanging.
  async need(n) {
    const deadline = Date.now() + 5000;
    while (this.buffer.length < n && !this.closed) {
      const left = deadline - Date.now();
      if (left <= 0) break;
      await new Promise((r) => {
        const t = setTimeout(r, left);
        this.waiters.push(() => { clearTimeout(t); r(); });
      });
    }
    return this.buffer.length >= n;
  }

  take(n) {
    const out = this.buffer.subarray(0, n);
    this.buffer = this.buffer.subarray(n);
    return out;
  }

  async readLine() {
    for (;;) {
      const i = this.buffer.indexOf('\r\n');
      if (i >= 0) {
        const line = this.take(i + 2).subarray(0, i).toString('latin1');
        return line;
      }
      if (!(await this.need(this.buffer.length + 1))) {
        throw new Error(`connection ended inside a line: ${JSON.stringify(this.buffer.toString('latin1'))}`);
      }
    }
  }

  async request(target, headers = {}) {
    const lines = [`GET ${target} HTTP/1.1`, `Host: 127.0.0.1:${this.port}`, 'Connection: keep-alive'];
    for (const [k, v] of Object.entries(headers)) lines.push(`${k}: ${v}`);
    this.socket.write(`${lines.join('\r\n')}\r\n\r\n`);
    return this.readResponse();
  }

  async readResponse() {
    const statusLine = await this.readLine();
    const m = /^HTTP\/1\.[01] (\d{3}) /.exec(statusLine);
    if (!m) throw new Error(`not a status line: ${JSON.stringify(statusLine)}`);
    const headers = new Map();
    for (;;) {
      const line = await this.readLine();
      if (line === '') break;
      const c = line.indexOf(':');
      headers.set(line.slice(0, c).trim().toLowerCase(), line.slice(c + 1).trim());
    }
    let body;
    if (headers.has('content-length')) {
      const n = Number(headers.get('content-length'));
      if (!(await this.need(n))) throw new Error(`body shorter than Content-Length ${n}`);
      body = this.take(n);
    } else if ((headers.get('transfer-encoding') || '').toLowerCase() === 'chunked') {
      const parts = [];
      for (;;) {
        const size = parseInt(await this.readLine(), 16);
        if (Number.isNaN(size)) throw new Error('bad chunk size line');
        if (size === 0) { await this.readLine(); break; }
        if (!(await this.need(size + 2))) throw new Error('chunk cut short');
        parts.push(this.take(size));
        this.take(2);
      }
      body = Buffer.concat(parts);
    } else {
      while (!this.closed) await this.need(this.buffer.length + 1);
      body = this.take(this.buffer.length);
    }
    return { status: Number(m[1]), headers, body };
  }

  close() {
    this.socket.destroy();
  }
}

// Width and height of a GIF from its logical screen descriptor.
export function gifSize(bytes) {
  const sig = bytes.subarray(0, 6).toString('latin1');
  if (sig !== 'GIF89a' && sig !== 'GIF87a') return null;
  return { width: bytes.readUInt16LE(6), height: bytes.readUInt16LE(8) };
}
