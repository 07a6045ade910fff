// Generates awkward addresses around the panel address and reads each with Node's URL.
// Writes one JSON line per case: {"i": base64 of the input's UTF-8, "b": the base or absent,
// "r": null when Node refuses it, else [href, protocol, username, password, host, hostname,
// port, pathname, search, hash, origin]}. Deterministic for a count and a seed.
'use strict';

const count = Number(process.argv[2] || 300000);
let seed = Number(process.argv[3] || 1) >>> 0;

// mulberry32: small, fast, reproducible.
function random() {
  seed = (seed + 0x6d2b79f5) >>> 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (list) => list[Math.floor(random() * list.length)];
const chance = (p) => random() < p;

const panel = 'https://app.halvi.example/app/pellor?standalone=1&sv=1.0.0.9';

const schemes = ['https:', 'https:', 'https:', 'HTTPS:', 'hTtPs:', 'http:', 'wss:', 'ftp:', 'file:', 'foo:',
  'halvi-app:', ' https:', '\thttps:', 'ht\ntps:', 'https\u0000:', 'javascript:', 'blob:https:'];
const slashes = ['//', '//', '//', '', '/', '///', '\\\\', '/\\', '\\/', '\t//', '/\n/', '////'];
const hosts = [
  'app.halvi.example', 'app.halvi.example', 'APP.Halvi.Example', 'halvi.example', 'www.halvi.example',
  'app.halvi.example.', 'app.halvi.example..', '.app.halvi.example', 'app..halvi.example',
  'app.halvi.example.evil.test', 'evil.test', 'app.halvi.example:.evil.test', 'app.halvi.example:-evil.example',
  'u@app.halvi.example@elsewhere.test', 'app\u3002halvi\uff0eexample', 'app\uff61halvi.example',
  '\uff41\uff50\uff50.halvi.example', '\uff21PP.halvi.example', 'a\u00adpp.halvi.example', 'app.hal\u200dvi.example',
  'app.hal\u200cvi.example', 'a%70p.halvi.example', 'app%2ehalvi.example', 'app%2Ehalvi.example', '%61pp.halvi.example',
  'app.halvi.example%00', 'app.halvi.example%2f', '%zz.halvi.example', 'app.halvi%25.example',
  '\u0430pp.halvi.example', 'app.h\u0430lvi.example', 'xn--pp-8kc.halvi.example', 'xn--.halvi.example', 'xn--a.halvi.example',
  'XN--80AK6AA92E.com', 'app.\u0127alvi.example', 'app.halvi.example\u2028', '10.0.0.5', '10.0.0.5.evil.example',
  '0x7f.1', '0x7f.0.0.1', '127.1', '2130706433', '017700000001', '0x7F000001', '4294967295', '4294967296',
  '1.2.3.4.5', '1.2.3.256', '256.1', '0x100000000', '08.1', '0.0x', '1.2.3.4.', '09', '0x', 'a.0x1', 'a.09',
  '[::1]', '[::ffff:127.0.0.1]', '[1:2:3:4:5:6:7:8]', '[1::]', '[::1.2.3]', '[::1', '[0:0::0:1]', '[1:0:0:2::3:0]',
  '[v1.x]', '[::%31]', 'app.halvi.example\\evil.test', 'app.halvi.example#.evil.test', 'app.halvi.example?x',
  '*.halvi.example', 'app*.halvi.example', 'a|b.halvi.example', 'a^b.halvi.example', 'a b.halvi.example',
  'a<b.halvi.example', '\u00e4pp.halvi.example', '\u0627\u0644\u0639.example', 'app.\ud83d\ude00.example',
  'app.halvi.example\ufffd', '', 'user:pass@app.halvi.example', ':@app.halvi.example', '@app.halvi.example',
  'u:p:q@app.halvi.example', 'u@@app.halvi.example', 'a:b@c:d@app.halvi.example', 'app.halvi.example\u00a0',
  'app.halvi.\ufeffexample', 'ß.halvi.example', 'app.halvi.example%E3%80%82evil', '%E3%80%82app.halvi.example',
];
const ports = ['', '', '', '', ':443', ':8443', ':', ':0', ':00080', ':65535', ':65536', ':x', ':1x', ': 1',
  ':99999999999', ':-1', ':80', ':\t443', ':0x10', ':1.5', ':\uff11'];
const paths = ['/app/pellor', '/app/pellor', '/', '', '/a/../b', '/a/./b', '/a/%2e%2e/b', '/a/%2E./b', '/..', '/./',
  '//evil.test', '/\\evil.test', '\\evil.test', '/a\\b', '/list|all', '/a^b', '/a{b}', '/a`b', '/a b', '/a"b',
  '/a<b>', '/%zz', '/%', "/a'b", '/\u0639\u0644\u06cc', '/\ud83d\ude00', '/\ud800x', '/a\udc00', '/C:/x', '/c|/x',
  '/a/b/../../..', '/a?/b', '/a%00b', '/a\u0000b', '/a\u007fb', '/a\u0001b', '/a;b=c', '/a@b:c'];
const queries = ['?standalone=1&sv=1.0.0.9', '', '', '?', '?ids[]=1|2', '?q=%zz', '?q={1}', "?q='x'", '?q="x"',
  '?q=<a>', '?q=a b', '?q=a#b', '?name=\u0639\u0644\u06cc', '?q=\u0000', '?q=`', '?q=^', '?q=\\', '?q=\ud800',
  '?a=1&a=2', '??', '?#'];
const fragments = ['', '', '', '#', '#a#b', '#x y', '#<x>', '#`', '#{}', '#\u0639', '#%zz', '#\u0000', '#\ud83d'];
const noise = [' ', '\t', '\n', '\r', '\u0000', '\u0001', '\u001f', '\u007f', '\u00a0', '\\', '/', '@', ':', '#', '?',
  '%', '%2e', '%41', '%00', '[', ']', '|', '^', '.', '\u3002', '\uff0e', '\u00ad', '\u200b', '\ufeff', '\ud800',
  '\udfff', '\ud83d\ude00', '\u0430', '\uff41', 'xn--', '0x', '..', '\u2028', '\u0639', '"', "'", '<', '>', '`', '{'];
const relatives = ['//evil.test/x', '\\\\evil.test', '/\\evil.test', '\\/evil.test', '../x', '../../..', '?q=1', '#f',
  'https:evil.test', 'https:/evil.test', 'https:x', 'x', '', ' ', '.', '/.//evil.test', '//app.halvi.example',
  '\t\n//evil.test', 'file:x', 'foo:x', '//@evil.test', '///evil.test', '/app/pellor?ids[]=1|2#a#b'];

function mutate(text) {
  const chars = Array.from(text);
  const edits = Math.floor(random() * 3);
  for (let k = 0; k < edits; ++k) {
    const at = Math.floor(random() * (chars.length + 1));
    const kind = random();
    if (kind < 0.6) chars.splice(at, 0, pick(noise));
    else if (kind < 0.8 && chars.length) chars.splice(at, 1);
    else if (chars.length) chars.splice(at, 0, chars[Math.floor(random() * chars.length)].toUpperCase());
  }
  return chars.join('');
}

function absolute() {
  return pick(schemes) + pick(slashes) + pick(hosts) + pick(ports) + pick(paths) + pick(queries) + pick(fragments);
}

const parts = (u) => [u.href, u.protocol, u.username, u.password, u.host, u.hostname, u.port, u.pathname,
  u.search, u.hash, u.origin];

const out = [];
const flush = () => { process.stdout.write(out.join('')); out.length = 0; };
for (let n = 0; n < count; ++n) {
  const relative = chance(0.15);
  const input = relative ? mutate(pick(relatives)) : (chance(0.85) ? mutate(absolute()) : absolute());
  let result = null;
  try { result = parts(relative ? new URL(input, panel) : new URL(input)); } catch { result = null; }
  const line = { i: Buffer.from(input, 'utf8').toString('base64'), r: result };
  if (relative) line.b = panel;
  out.push(JSON.stringify(line) + '\n');
  if (out.length >= 4096) flush();
}
flush();
