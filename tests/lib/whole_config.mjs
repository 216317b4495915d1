// Checks that a text is one whole configuration file in the writer's form:
// every node begin line has its end line, in order, at its depth, and the
// text ends with the root list's end line. Answers the site keys it holds,
// or throws saying what is wrong. Self-contained, so that a worker thread
// can run it from its source text.
export function parseWholeConfig(text) {
  if (!text.endsWith('} REDIRLIST;\n')) throw new Error('does not end with the site list\'s end line');
  const open = [];
  const sites = [];
  for (const line of text.slice(0, -1).split('\n')) {
    const body = line.trimStart();
    const indent = line.length - body.length;
    let m;
    if ((m = /^\{ (.*):$/.exec(body))) {
      if (indent !== open.length * 4) throw new Error(`begin line at the wrong depth: ${line}`);
      if (open.length === 1 && open[0] === 'REDIRLIST') sites.push(m[1]);
      open.push(m[1]);
    } else if ((m = /^\} (.*);$/.exec(body))) {
      if (open.pop() !== m[1]) throw new Error(`end line without its begin line: ${line}`);
      if (indent !== open.length * 4) throw new Error(`end line at the wrong depth: ${line}`);
    } else if (!/^\((int|string)\)[A-Za-z_]+=/.test(body) || indent !== open.length * 4) {
      throw new Error(`not a line of this file: ${JSON.stringify(line)}`);
    }
  }
  if (open.length !== 0) throw new Error(`nodes left open: ${open.join(', ')}`);
  return sites;
}
