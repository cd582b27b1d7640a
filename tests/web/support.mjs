// Shared by the browser tests: the game server serving the web build, Debian's Chromium through
// playwright-core, the page's automation commands, and pointer input on the game's canvas.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync, mkdirSync, openSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
const build = process.env.PELLIX_BUILD || path.join(root, 'build/test');
export const paths = {
  server: process.env.PELLIX_SERVER || path.join(build, 'server/pellix-server'),
  game: process.env.PELLIX_GAME || path.join(build, 'pellix'),
  plan: process.env.PELLIX_LEVEL_PLAN || path.join(build, 'tests/web/pellix_level_plan'),
  site: process.env.PELLIX_SITE || path.join(root, 'build/web'),
  levels: path.join(root, 'data/db_tessaro.db'),
  out: process.env.PELLIX_WEB_OUT || path.join(root, 'build/web-test'),
};
export const VIEW = { w: 540, h: 960 };   // the game's view in pixels, as the dumps give points

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function freshDir(prefix) {
  return mkdtempSync(path.join(tmpdir(), prefix));
}

export function outDir() {
  mkdirSync(paths.out, { recursive: true });
  return paths.out;
}

// Polls fn until it returns something truthy; throws with `what` after timeoutMs.
export async function waitFor(what, fn, timeoutMs = 15000, everyMs = 100) {
  const until = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await fn();
    if (last) return last;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(everyMs);
  }
}

// pellix-server on a free loopback port, serving the site; stopped by stop().
export async function startServer(args = [], { site = paths.site } = {}) {
  for (const p of [paths.server, path.join(site, 'index.html')]) {
    if (!existsSync(p)) throw new Error(`${p} is missing: run scripts/test --web (or scripts/web)`);
  }
  const dir = freshDir('pellix-web-server-');
  const child = spawn(paths.server, ['--bind', '127.0.0.1', '--port', '0', '--quiet', '--data', path.join(dir, 'store.db'),
    '--levels', paths.levels, '--web', site, ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.on('line', (l) => { const m = /^listening on 127\.0\.0\.1:(\d+)$/.exec(l); if (m) resolve(Number(m[1])); });
    child.on('exit', (code) => reject(new Error(`pellix-server exited with ${code}`)));
    setTimeout(() => reject(new Error('pellix-server did not report its port')), 15000);
  });
  return {
    url: `http://127.0.0.1:${port}/`,
    async stop() {
      if (child.exitCode === null) {
        const gone = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await gone;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

function findChromium() {
  if (process.env.PELLIX_CHROMIUM) return process.env.PELLIX_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try { return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim(); } catch { /* next */ }
  }
  throw new Error('no chromium on PATH (Debian: apt-get install chromium), or set PELLIX_CHROMIUM');
}

// Debian's Chromium, headless, with a browser profile of its own in userDataDir (kept between
// launches, so a test can close the browser and find its storage again).
// touch: a phone's touchscreen (touch events, no mouse), with sound allowed only after a gesture
// as a phone's browser allows it.
export async function launch(userDataDir, { width = 540, height = 960, scale = 1, touch = false } = {}) {
  const asRoot = process.getuid?.() === 0;
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: findChromium(),
    headless: true,
    // Chromium refuses to start as root with its sandbox; every other user keeps it.
    chromiumSandbox: !asRoot,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
      ...(touch ? ['--autoplay-policy=document-user-activation-required'] : [])],
    viewport: { width, height },
    deviceScaleFactor: scale,
    hasTouch: touch,
    isMobile: touch,
  });
  return context;
}

export class GamePage {
  constructor(page) {
    this.page = page;
    this.errors = [];
    this.log = [];   // the game's log lines and the page's console, for a failing test to show
    page.on('pageerror', (e) => this.errors.push(e.message));
    page.on('console', (m) => this.log.push(m.text()));
  }

  static async open(context, url) {
    const page = context.pages()[0] || await context.newPage();
    const g = new GamePage(page);
    await page.goto(url);
    await g.ready();
    return g;
  }

  // From here on the page is read through a DevTools session of its own, as playwright's evaluate
  // counts as a user gesture and would let the page start its sound.
  async quiet() {
    this.cdp = await this.page.context().newCDPSession(this.page);
  }

  async eval(fn, arg) {
    if (!this.cdp) return this.page.evaluate(fn, arg);
    const expression = `(${fn.toString()})(${JSON.stringify(arg ?? null)})`;
    const r = await this.cdp.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description || r.exceptionDetails.text);
    return r.result.value;
  }

  async ready() {
    if (this.cdp) {
      await waitFor('the first frame', () => this.eval(() => !!(window.pellix && window.pellix.ready())), 30000);
      return;
    }
    await this.page.waitForFunction(() => window.pellix && window.pellix.ready(), null, { timeout: 30000 });
  }

  // One automation command of the game (platform/driver.h); its output text.
  async command(line) {
    const r = await this.eval((l) => window.pellix.command(l), line);
    if (!r.ok) throw new Error(`${line}: ${r.error}`);
    return r.out.trim();
  }

  async dump(what) {
    return JSON.parse(await this.command(`dump ${what}`));
  }

  async scene() { return this.dump('scene'); }

  // Screen names match without regard to letter case, as the game loads them.
  async waitScene(name, timeoutMs = 15000) {
    await waitFor(`the screen ${name}`, async () => (await this.scene()).toLowerCase() === name.toLowerCase(),
      timeoutMs);
  }

  // A point of the game's view in the page's CSS pixels, through the canvas's letterbox.
  async toPage([x, y]) {
    const box = await this.page.locator('#canvas').boundingBox();
    return [box.x + (x * box.width) / VIEW.w, box.y + (y * box.height) / VIEW.h];
  }

  // Presses the n-th pressable button bound to handler, with the mouse on the canvas.
  async tap(handler, n = 0) {
    const b = await waitFor(`a button ${handler} #${n}`, async () =>
      (await this.dump('buttons')).filter((x) => x.handler === handler)[n]);
    const [px, py] = await this.toPage(b.at);
    await this.page.mouse.move(px, py);
    await this.page.mouse.down();
    await sleep(50);
    await this.page.mouse.up();
    await sleep(50);
  }

  // Presses the n-th pressable button bound to handler with a finger: touch events alone.
  async touch(handler, n = 0) {
    const b = await waitFor(`a button ${handler} #${n}`, async () =>
      (await this.dump('buttons')).filter((x) => x.handler === handler)[n]);
    const [px, py] = await this.toPage(b.at);
    await this.page.touchscreen.tap(px, py);
    await sleep(100);
  }

  // The state of the game's AudioContext ("running", "suspended"), or null before there is one.
  async audio() {
    return this.eval(() => (window.Module && Module.SDL2 && Module.SDL2.audioContext &&
      Module.SDL2.audioContext.state) || null);
  }

  // Drags across the wheel's letter buttons in order, with pauses of a few frames so the game sees
  // the finger on each letter, as a player's drag would show it.
  async trace(indices) {
    const letters = await this.dump('letters');
    const points = [];
    for (const i of indices) {
      if (!letters[i]) throw new Error(`no letter button ${i} (the wheel has ${letters.length})`);
      points.push(await this.toPage(letters[i]));
    }
    const m = this.page.mouse;
    await m.move(points[0][0], points[0][1]);
    await m.down();
    await sleep(60);
    for (const [x, y] of points.slice(1)) {
      await m.move(x, y, { steps: 4 });
      await sleep(60);
    }
    await m.up();
    await sleep(60);
  }

  // Every write of the data folder to the page's storage has finished.
  async stored() {
    await this.page.evaluate(() => window.pellix.stored());
  }

  async screenshot(name) {
    const file = path.join(outDir(), name);
    await this.page.screenshot({ path: file });
    return file;
  }
}

// The wheel's button numbers that spell each distinct grid word of a "dump level" record, planned
// with the game's own level decoding (tests/web/level_plan.cpp).
export function planLevel(level) {
  const out = execFileSync(paths.plan, { input: JSON.stringify(level) + '\n' });
  return JSON.parse(out.toString());
}

// For each letter of word, the first wheel button not yet used that carries it.
export function spell(word, wheel) {
  const used = new Array(wheel.length).fill(false);
  const out = [];
  for (const unit of word.split('')) {
    const k = wheel.findIndex((l, i) => !used[i] && l === unit);
    if (k < 0) return null;
    used[k] = true;
    out.push(k);
  }
  return out;
}

// `pellix --headless --realtime --script -` against the server, driven line by line.
export class DesktopClient {
  constructor(url, dataDir, logFile, seed = 2) {
    this.child = spawn(paths.game, ['--headless', '--verbose', '--realtime', '--script', '-', '--data-dir', dataDir, '--server', url,
      '--seed', String(seed)], { stdio: ['pipe', 'pipe', openSync(logFile, 'w')] });
    this.lines = [];
    this.waiting = null;
    createInterface({ input: this.child.stdout }).on('line', (l) => {
      if (this.waiting) { const w = this.waiting; this.waiting = null; w(l); } else this.lines.push(l);
    });
  }

  send(line) { this.child.stdin.write(line + '\n'); }

  async dump(what) {
    this.send(`dump ${what}`);
    const line = this.lines.length ? this.lines.shift() : await new Promise((r) => { this.waiting = r; });
    return JSON.parse(line);
  }

  async scene() { return this.dump('scene'); }

  async stop() {
    if (this.child.exitCode !== null) return;
    const gone = new Promise((r) => this.child.once('exit', r));
    this.child.stdin.end();
    await gone;
  }
}
