// The cloud service and a session's secret store for the end-to-end suite: a small HTTP server on 127.0.0.1 that
// answers the token, logout and chat-proxy routes (and a local model server's chat completions), and a private
// D-Bus session with an unlocked GNOME Keyring for the sign-in to be stored in.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer, type IncomingMessage } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export interface SeenRequest {
  method: string;
  /** The path with the query, as sent. */
  url: string;
  authorization: string | undefined;
  body: string;
}

export interface FakeCloud {
  origin: string;
  /** Every request in arrival order. */
  seen: SeenRequest[];
  /** The requests to one path (query left out). */
  to(path: string): SeenRequest[];
  stop(): Promise<void>;
}

export const ACCESS_TOKEN = 'fake-access-token';
export const ACCOUNT = { id: 'user-1', email: 'aki@example.com', name: 'Aki Tanaka' };

function readBody(request: IncomingMessage): Promise<string> {
  return new Promise((done, fail) => {
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk: string) => (body += chunk));
    request.on('end', () => done(body));
    request.on('error', fail);
  });
}

/** A chat-completions answer with one choice. */
const completion = (content: string) => JSON.stringify({ choices: [{ message: { role: 'assistant', content } }] });

/**
 * The service: the PKCE exchange and the refresh give one session of ACCOUNT, logout answers 204, the chat proxy
 * answers `reply` to a request with the session's bearer token (401 otherwise); any other POST ending in
 * /chat/completions plays a local model server and answers `localReply`.
 */
export async function startFakeCloud(replies: { reply: string; localReply: string }): Promise<FakeCloud> {
  const seen: SeenRequest[] = [];
  const server = createServer((request, response) => {
    void readBody(request).then((body) => {
      const url = request.url ?? '/';
      seen.push({ method: request.method ?? '', url, authorization: request.headers.authorization, body });
      const path = url.split('?')[0];
      const send = (status: number, text = '') => {
        response.writeHead(status, { 'Content-Type': 'application/json' });
        response.end(text);
      };
      if (path === '/auth/v1/token') {
        return send(
          200,
          JSON.stringify({
            access_token: ACCESS_TOKEN,
            refresh_token: 'fake-refresh-token',
            expires_at: Math.floor(Date.now() / 1000) + 3600,
            user: { id: ACCOUNT.id, email: ACCOUNT.email, user_metadata: { full_name: ACCOUNT.name } },
          }),
        );
      }
      if (path === '/auth/v1/logout') return send(204);
      if (path === '/functions/v1/chat-proxy') {
        return request.headers.authorization === `Bearer ${ACCESS_TOKEN}` ? send(200, completion(replies.reply)) : send(401, '{}');
      }
      if (path?.endsWith('/chat/completions')) return send(200, completion(replies.localReply));
      send(404, '{}');
    });
  });
  await new Promise<void>((ready) => server.listen(0, '127.0.0.1', ready));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    seen,
    to: (path) => seen.filter((r) => r.url.split('?')[0] === path),
    stop: () =>
      new Promise((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}

export interface SecretService {
  /** The session bus address to give the program. */
  address: string;
  stop(): Promise<void>;
}

function stopChild(child: ChildProcess): Promise<void> {
  return new Promise((done) => {
    if (child.exitCode !== null || child.signalCode !== null) return done();
    child.once('exit', () => done());
    child.kill('SIGTERM');
  });
}

/** A private session bus with a GNOME Keyring whose login collection is created and unlocked. */
export async function startSecretService(): Promise<SecretService> {
  const dir = mkdtempSync(join(tmpdir(), 'pocavel-e2e-keyring-'));
  mkdirSync(join(dir, 'run'), { mode: 0o700 });
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise<string>((resolve, reject) => {
    let out = '';
    bus.stdout?.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      if (out.includes('\n')) resolve(out.trim());
    });
    bus.once('error', reject);
    bus.once('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
  const env = {
    ...process.env,
    DBUS_SESSION_BUS_ADDRESS: address,
    HOME: dir,
    XDG_RUNTIME_DIR: join(dir, 'run'),
    XDG_DATA_HOME: join(dir, 'data'),
  };
  const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--replace', '--components=secrets'], {
    env,
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  keyring.stdin?.end('e2e-password');
  // Ready once it has printed its settings (it owns the secrets name on the bus by then).
  await new Promise<void>((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('gnome-keyring-daemon did not start within 10 s')), 10_000);
    keyring.stdout?.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      if (out.includes('GNOME_KEYRING_CONTROL=')) {
        clearTimeout(timer);
        resolve();
      }
    });
    keyring.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`gnome-keyring-daemon exited with ${code}`));
    });
  });
  return {
    address,
    async stop() {
      await stopChild(keyring);
      await stopChild(bus);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
