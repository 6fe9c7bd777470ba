// A stand-in for `kelvane --serve`, for working on the UI while the program
// cannot be built: it serves ui/dist by the same path rules and answers the
// bridge for the handful of commands the shell sends, with the program's
// guards (Host and Origin, the token) and its error texts. The browser tests
// use it only when KELVANE_E2E_SERVER=stub; otherwise they run against the
// real program.
import { createServer } from 'node:http';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { extname, join, normalize, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const DIST = resolve(dirname(fileURLToPath(import.meta.url)), '../../ui/dist');
const port = Number(process.argv[process.argv.indexOf('--port') + 1] ?? 3000);
const token = process.env.KELVANE_SERVE_TOKEN || 'stub-token';

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.wasm': 'application/wasm',
};

const COMMANDS = {
  'system.ping': () => ({ ok: true }),
  'plugin:sql|load': () => 'sqlite:kelvane.db',
  'plugin:app|version': () => '0.0.43',
  set_nav_bar_light: () => null,
};

function send(res, status, body, type = 'application/json', headers = {}) {
  res.writeHead(status, { 'Content-Type': type, ...headers });
  res.end(body);
}

const error = (res, status, code, message) => send(res, status, JSON.stringify({ error: { message, code } }));

function resolveFile(rawPath) {
  let path = rawPath.replace(/\/$/, '');
  try {
    path = decodeURIComponent(path);
  } catch {
    // served as written
  }
  path = path === '' ? 'index.html' : path.replace(/^\//, '');
  for (const candidate of [path, `${path}.html`, `${path}/index.html`, 'index.html']) {
    const full = normalize(join(DIST, candidate));
    if (!full.startsWith(DIST)) return null;
    if (existsSync(full) && statSync(full).isFile()) return full;
  }
  return null;
}

createServer((req, res) => {
  const self = [`127.0.0.1:${port}`, `localhost:${port}`];
  if (!self.includes(req.headers.host ?? '')) return error(res, 403, 'permission_denied', `Requests must be addressed to 127.0.0.1:${port} or localhost:${port}`);
  const origin = req.headers.origin;
  if (origin !== undefined && !self.map((h) => `http://${h}`).includes(origin)) {
    return error(res, 403, 'permission_denied', `Requests from the origin ${origin} are not allowed`);
  }
  const url = new URL(req.url ?? '/', `http://${req.headers.host}`);

  if (url.pathname === '/bridge' && req.method === 'POST') {
    if (req.headers['x-kelvane-token'] !== token) return error(res, 401, 'unauthenticated', 'Missing or wrong X-Kelvane-Token');
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      let request;
      try {
        request = JSON.parse(body);
      } catch {
        return error(res, 400, 'invalid_argument', 'The request body must be a JSON object {command, args}');
      }
      const handler = COMMANDS[request.command];
      if (handler) return send(res, 200, JSON.stringify({ ok: handler(request.args ?? {}) }));
      if (String(request.command).startsWith('plugin:')) {
        return send(res, 200, JSON.stringify({ error: { message: `Command ${request.command} is not allowed for this window`, code: 'permission_denied' } }));
      }
      return send(res, 200, JSON.stringify({ error: { message: `Unknown command: ${request.command}`, code: 'not_found' } }));
    });
    return;
  }

  if (url.pathname === '/events') {
    if (url.searchParams.get('token') !== token) return error(res, 401, 'unauthenticated', 'Missing or wrong token');
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store' });
    res.write(': connected\n\n');
    const keepAlive = setInterval(() => res.write(': keep-alive\n\n'), 15000);
    req.on('close', () => clearInterval(keepAlive));
    return;
  }

  const file = resolveFile(url.pathname);
  if (file === null) return send(res, 404, 'Not found', 'text/plain');
  const type = TYPES[extname(file)] ?? 'application/octet-stream';
  let body = readFileSync(file);
  if (type === 'text/html') {
    const inject = '<script>window.__KELVANE_LOOPBACK__ = Object.freeze({ bridgeUrl: "/bridge", eventsUrl: "/events" });</script>';
    body = body.toString('utf8').replace(/<head>/i, `<head>${inject}`);
  }
  send(res, 200, body, type);
}).listen(port, '127.0.0.1', () => console.log(`Open http://127.0.0.1:${port}/#token=${token} in a browser on this machine (stub)`));
