// The web build as a phone meets it: touch events only, sound allowed only after a gesture; the
// page hidden and shown; the back gesture; the installable app's manifest and icons; and the
// game played offline after one visit (its daily puzzle too, once opened), with a repeat visit that
// fetches next to nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { GamePage, freshDir, launch, paths, planLevel, sleep, startServer, waitFor } from './support.mjs';

// Width and height of a PNG, from its header.
function pngSize(bytes) {
  assert.equal(bytes.subarray(1, 4).toString(), 'PNG');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

async function withPhone(fn, { width = 390, height = 844 } = {}) {
  const server = await startServer(['--register-gift', '0', '--daily-gift', '0']);
  const profile = freshDir('pellix-web-phone-');
  const context = await launch(profile, { width, height, scale: 3, touch: true });
  try {
    await fn({ server, context });
  } finally {
    await context.close();
    await server.stop();
    rmSync(profile, { recursive: true, force: true });
  }
}

test('on a phone: the first tap starts the sound, a hidden page holds it, the back gesture steps back', async () => {
  await withPhone(async ({ server, context }) => {
    const page = context.pages()[0] || await context.newPage();
    const problems = [];
    const news = [];
    // The browser's own notes (WebGL's driver, the deprecated audio node SDL uses, the sound made
    // before a gesture) are not the game's.
    const browsers = /^\[\.WebGL-|ScriptProcessorNode is deprecated|AudioContext was not allowed to start/;
    page.on('console', (m) => {
      if ((m.type() === 'warning' || m.type() === 'error') && !browsers.test(m.text())) problems.push(m.text());
      if (m.type() === 'info') news.push(m.text());
    });
    await page.goto('about:blank');
    const game = new GamePage(page);
    await page.goto(server.url);
    await game.quiet();
    await game.ready();
    await game.waitScene('Velora');
    await sleep(1500);   // the home screen's buttons settle
    assert.equal(await game.audio(), 'suspended', 'no sound before a gesture, as the browser was told');

    await game.touch('Offline_click');
    await game.waitScene('Levels');
    await waitFor('the sound running after the first tap', async () => (await game.audio()) === 'running', 5000);

    // Hidden, the sound stops where it is; shown again, it goes on. Headless Chromium keeps every
    // tab visible, so the page is told it is hidden as a browser tells it.
    const setVisibility = (state) => game.eval((state) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => state === 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
    }, state);
    await setVisibility('hidden');
    await waitFor('the sound paused', async () => (await game.audio()) === 'suspended', 5000);
    await setVisibility('visible');
    await waitFor('the sound running again', async () => (await game.audio()) === 'running', 5000);

    // Back from the level map is the map's back button: the home screen; back from there leaves.
    await sleep(1000);
    await game.eval(() => history.back());
    await game.waitScene('Velora');
    assert.equal(new URL(page.url()).origin, new URL(server.url).origin, 'still in the game');
    await sleep(1000);
    await game.eval(() => history.back());
    await waitFor('the page left', () => page.url() === 'about:blank', 5000);

    assert.deepEqual(game.errors, []);
    assert.deepEqual(problems, [], 'a clean start logs no warnings');
    assert.ok(news.some((l) => l.startsWith('Package folder: ')), 'the game\'s news is logged as information');
    assert.ok(!news.some((l) => /Notification scheduled|thread constructor/.test(l)), news.join('\n'));
  });
});

test('installable: the manifest names the game in Persian, right to left, with its icons', async () => {
  await withPhone(async ({ server, context }) => {
    const page = context.pages()[0] || await context.newPage();
    await page.goto(server.url);
    const href = await page.evaluate(() => document.querySelector('link[rel=manifest]').href);
    const res = await context.request.get(href);
    assert.match(res.headers()['content-type'], /^application\/manifest\+json/);
    const m = await res.json();
    assert.equal(m.short_name, 'پلیکس');
    assert.equal(m.lang, 'fa');
    assert.equal(m.dir, 'rtl');
    assert.equal(m.orientation, 'portrait');
    assert.equal(m.display, 'standalone');
    assert.equal(m.theme_color, '#202840');
    assert.equal(m.background_color, '#202840');
    const sizes = new Set();
    for (const icon of m.icons) {
      const r = await context.request.get(new URL(icon.src, href).href);
      assert.equal(r.status(), 200, icon.src);
      const [w, h] = pngSize(await r.body());
      assert.equal(`${w}x${h}`, icon.sizes, icon.src);
      sizes.add(`${icon.sizes} ${icon.purpose}`);
    }
    assert.deepEqual([...sizes].sort(), ['192x192 any', '512x512 any', '512x512 maskable']);
    for (const rel of ['apple-touch-icon', 'icon']) {
      const url = await page.evaluate((rel) => document.querySelector(`link[rel="${rel}"]`).href, rel);
      const r = await context.request.get(url);
      assert.equal(r.status(), 200, rel);
      pngSize(await r.body());
    }
  });
});

test('after one visit: a repeat visit fetches a few kB, and the game plays with the network off', async () => {
  await withPhone(async ({ server, context }) => {
    const page = context.pages()[0] || await context.newPage();
    // Counts the page's requests to keep its storage.
    await context.addInitScript(() => {
      window.pellixAskedToKeep = 0;
      const persist = navigator.storage.persist.bind(navigator.storage);
      navigator.storage.persist = () => { window.pellixAskedToKeep += 1; return persist(); };
    });
    let game = new GamePage(page);
    await page.goto(server.url);
    await game.ready();
    await page.evaluate(() => navigator.serviceWorker.ready);
    await waitFor('the offline copy kept', () => page.evaluate(async () => {
      const r = await navigator.serviceWorker.getRegistration();
      return !!(r && r.active && r.active.state === 'activated') && (await caches.keys()).some((k) => k.startsWith('pellix-'));
    }), 30000);

    // The repeat visit: what crosses the network, not what the offline copy answers.
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    let bytes = 0;
    const local = new Set();
    cdp.on('Network.responseReceived', (e) => { if (e.response.fromServiceWorker) local.add(e.requestId); });
    cdp.on('Network.loadingFinished', (e) => { if (!local.has(e.requestId)) bytes += e.encodedDataLength; });
    await page.reload();
    await game.ready();
    await game.waitScene('Velora');
    await sleep(1000);
    await cdp.detach();
    assert.ok(bytes < 20000, `a repeat visit moved ${bytes} bytes`);

    // The daily puzzle opened once: its set is fetched then, and kept.
    const openDaily = async () => {
      await game.waitScene('Velora');
      await sleep(1500);
      await game.touch('Daily_click');
      await game.waitScene('Daily');
      const l = await waitFor('the daily puzzle', async () => {
        const d = await game.dump('level');
        return d && d.hardnes === 6 ? d : null;
      });
      await game.touch('Back_click');
      await game.waitScene('Velora');
      return l;
    };
    const online = await openDaily();

    // The network gone: the server stopped and the browser offline.
    await server.stop();
    await context.setOffline(true);
    await page.reload();
    game = new GamePage(page);
    await game.ready();
    assert.deepEqual(await openDaily(), online, 'the same daily puzzle with the network off');
    await sleep(1500);
    await game.touch('Offline_click');
    await game.waitScene('Levels');
    await sleep(1000);
    await game.touch('level_click', 0);
    await game.waitScene('offline');
    const level = await waitFor('level 1', async () => {
      const l = await game.dump('level');
      return l && l.level_id === 1 ? l : null;
    });
    await sleep(2500);   // the letters fly to the wheel
    assert.equal(await page.evaluate(() => window.pellixAskedToKeep), 0, 'nothing to keep yet');
    for (const w of planLevel(level).words) {
      await game.trace(w.letters);
      await sleep(700);
    }
    await waitFor('the win stored', async () => (await game.dump('settings')).PriviuseLevel === 2);
    await waitFor('the storage asked to be kept', async () => (await page.evaluate(() => window.pellixAskedToKeep)) === 1);
    assert.deepEqual(game.errors, []);
  });
});

test('the first frame does not wait for the level database, and no level opens before it is in', async () => {
  await withPhone(async ({ server, context }) => {
    const page = context.pages()[0] || await context.newPage();
    let release;
    const held = new Promise((r) => { release = r; });
    await page.route(/\/levels\.[0-9a-f]+\.pack$/, async (route) => { await held; await route.continue(); });
    const game = new GamePage(page);
    await page.goto(server.url);
    await game.ready();
    await game.waitScene('Velora');
    await sleep(1500);
    await game.touch('Offline_click');
    await game.waitScene('Levels');
    await sleep(1000);
    // The note covers the map: a tap on a level lands on it, not on the game.
    const note = page.locator('#levels-wait');
    await waitFor('the note over the level map', () => note.isVisible());
    assert.match(await note.textContent(), /^در حال بارگیری مرحله‌ها… \d+%$/);
    await game.touch('level_click', 0);
    await sleep(1500);
    assert.equal((await game.scene()).toLowerCase(), 'levels', 'no level opened without its database');

    release();
    await waitFor('the note gone', async () => !(await note.isVisible()), 15000);
    await game.touch('level_click', 0);
    await game.waitScene('offline');
    await waitFor('level 1 read', async () => (await game.dump('level'))?.level_id === 1);
    assert.deepEqual(game.errors, []);
  });
});

test('a new build is fetched in the background and taken at the next start, whole, with the daily set kept', async () => {
  const site = freshDir('pellix-web-site-');
  cpSync(paths.site, site, { recursive: true });
  const server = await startServer([], { site });
  const profile = freshDir('pellix-web-phone-');
  const context = await launch(profile, { width: 390, height: 844, scale: 3, touch: true });
  // The page and the worker of another build, as scripts/web would write them (with gzip copies).
  const rewrite = (name, edit) => {
    const file = path.join(site, name);
    const text = edit(readFileSync(file, 'utf8'));
    writeFileSync(file, text);
    writeFileSync(file + '.gz', gzipSync(text));
  };
  const build = (page) => page.evaluate(() => document.querySelector('meta[name=pellix-build]')?.content || '1');
  const kept = async (page) => page.evaluate(async () => (await caches.keys()).filter((k) => k.startsWith('pellix-')));
  try {
    let page = context.pages()[0] || await context.newPage();
    let game = new GamePage(page);
    await page.goto(server.url);
    await game.ready();
    await waitFor('the offline copy kept', () => page.evaluate(async () => {
      const r = await navigator.serviceWorker.getRegistration();
      return !!(r && r.active && r.active.state === 'activated');
    }), 30000);
    const [first] = await kept(page);
    // The daily set, fetched when the daily puzzle is opened, kept beside the build's files.
    const keptDaily = () => page.evaluate(async () => {
      const names = (await caches.keys()).filter((k) => k.startsWith('pellix-'));
      if (names.length !== 1) return false;
      return (await (await caches.open(names[0])).keys()).some((r) => /\/daily\.[0-9a-f]+\.pack$/.test(r.url));
    });
    await game.waitScene('Velora');
    await sleep(1500);
    await game.touch('Daily_click');
    await game.waitScene('Daily');
    await waitFor('the daily set kept', keptDaily, 30000);

    rewrite('index.html', (t) => t.replace('<head>', '<head>\n<meta name="pellix-build" content="2">'));
    rewrite('sw.js', (t) => t.replace(/const VERSION = '([^']*)'/, "const VERSION = '$1-2'"));
    await page.reload();
    await game.ready();
    assert.equal(await build(page), '1', 'the open page stays on the build it started with');
    await waitFor('the new build waiting', () => page.evaluate(async () =>
      !!(await navigator.serviceWorker.getRegistration()).waiting), 30000);
    assert.equal(await build(page), '1');

    // Every page of the old build closed: the next start is the new one, and the old copy is gone.
    const next = await context.newPage();
    await page.close();
    await sleep(2000);   // the waiting worker takes over once no page of the old build is left
    page = next;
    await page.goto(server.url);
    assert.equal(await build(page), '2', 'the next start is of the new build');
    game = new GamePage(page);
    await game.ready();
    await waitFor('the old copy removed', async () => {
      const names = await kept(page);
      return names.length === 1 && names[0] !== first;
    });
    assert.ok(await keptDaily(), 'the new build took the daily set over from the old one');
    assert.deepEqual(game.errors, []);
  } finally {
    await context.close();
    await server.stop();
    rmSync(profile, { recursive: true, force: true });
    rmSync(site, { recursive: true, force: true });
  }
});
