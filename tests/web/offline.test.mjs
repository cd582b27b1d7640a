// The web build in Chromium: the home screen, level 1 played to its win with the mouse on the
// canvas, and the progress found again after a reload and after the browser was closed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { GamePage, freshDir, launch, paths, planLevel, sleep, startServer, waitFor } from './support.mjs';

// A file of the data folder as IndexedDB holds it (IDBFS: database "/pellix", one record per file,
// keyed by path); null when it is not stored.
function storedFile(page, name) {
  return page.evaluate((name) => new Promise((resolve, reject) => {
    const open = indexedDB.open('/pellix');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const get = open.result.transaction('FILE_DATA').objectStore('FILE_DATA').get('/pellix/' + name);
      get.onerror = () => reject(get.error);
      get.onsuccess = () => resolve(get.result ? new TextDecoder().decode(get.result.contents).trim() : null);
    };
  }), name);
}

const storedDeviceId = (page) => storedFile(page, 'device_id');

test('level 1 won in the browser is stored across a reload and a closed browser', async () => {
  const server = await startServer(['--register-gift', '0', '--daily-gift', '0']);
  const profile = freshDir('pellix-web-profile-');
  // A wide window: the game is letterboxed at 9:16, drawn at 1.5 device pixels per CSS pixel.
  let context = await launch(profile, { width: 1000, height: 800, scale: 1.5 });
  try {
    let game = await GamePage.open(context, server.url);
    const t = await game.page.evaluate(() => window.pellixFirstFrameMs);
    console.log(`first drawn frame ${Math.round(t)} ms after navigation`);

    const canvas = await game.page.evaluate(() => {
      const c = document.getElementById('canvas');
      const r = c.getBoundingClientRect();
      return { cssW: r.width, cssH: r.height, left: r.left, pxW: c.width, pxH: c.height };
    });
    assert.equal(Math.round(canvas.cssH), 800, 'the canvas fills the height');
    assert.equal(Math.round(canvas.cssW), 450, 'at 9:16');
    assert.equal(Math.round(canvas.left), 275, 'centred between the bars');
    assert.equal(canvas.pxW, 675, 'drawn at device pixels, not stretched');
    assert.equal(canvas.pxH, 1200);

    await game.waitScene('Velora');
    const audio = () => game.page.evaluate(() => Module.SDL2 && Module.SDL2.audioContext && Module.SDL2.audioContext.state);
    await sleep(1500);   // the home screen's buttons settle
    await game.screenshot('home.png');

    await game.tap('Offline_click');
    await game.waitScene('Levels');
    // Headless Chromium lets pages play sound before a touch, so only the state after one is told.
    assert.equal(await audio(), 'running', 'sound plays after the first touch');
    await sleep(1000);
    await game.tap('level_click', 0);
    await game.waitScene('offline');
    const level = await waitFor('level 1', async () => {
      const l = await game.dump('level');
      return l && l.level_id === 1 ? l : null;
    });
    const plan = planLevel(level);
    assert.ok(plan.words.length >= 2);
    await sleep(2500);   // the letters fly to the wheel
    await game.screenshot('level1.png');

    const before = (await game.dump('settings')).myCoin || 0;
    for (const w of plan.words) {
      await game.trace(w.letters);
      await sleep(700);
    }
    const won = await waitFor('the win stored', async () => {
      const s = await game.dump('settings');
      return s.PriviuseLevel === 2 && s.MaxLevel === 2 ? s : null;
    });
    assert.ok(won);
    const board = JSON.stringify(await game.dump('board'));
    assert.ok(!board.includes('"1"'), `hidden cells left: ${board}`);
    await game.screenshot('level1-won.png');
    const paid = await waitFor('the coins landed', async () => {
      const c = (await game.dump('settings')).myCoin || 0;
      return c === before + plan.letterCells ? c : null;
    }, 15000);
    await game.stored();
    const device = await storedDeviceId(game.page);
    assert.match(device, /^[0-9a-f]{32}$/, 'the device identifier is kept in the page\'s storage');
    assert.equal(await storedFile(game.page, 'pellix.log'), null, 'the page logs to its console, not to its storage');

    await game.page.reload();
    await game.ready();
    let s = await game.dump('settings');
    assert.equal(s.PriviuseLevel, 2, 'after a reload');
    assert.equal(s.MaxLevel, 2);
    assert.equal(s.myCoin, paid);
    assert.deepEqual(game.errors, []);

    // The tab and the browser closed, the same profile opened again.
    await context.close();
    context = await launch(profile, { width: 412, height: 732, scale: 2 });
    game = await GamePage.open(context, server.url);
    s = await game.dump('settings');
    assert.equal(s.PriviuseLevel, 2, 'after the browser was closed');
    assert.equal(s.myCoin, paid);
    assert.equal(await storedDeviceId(game.page), device, 'the same device identifier');
    await game.waitScene('Velora');
    await sleep(1000);
    await game.tap('Offline_click');
    await game.waitScene('Levels');
    await sleep(1000);
    await game.tap('level_click', 1);
    await game.waitScene('offline');
    await waitFor('level 2 on the game screen', async () => (await game.dump('level')).level_id === 2);
    assert.deepEqual(game.errors, []);

    // The server gone: the home screen's login fails, is logged, and the game goes on.
    await server.stop();
    await game.tap('Back_click');
    await game.waitScene('Velora');
    await waitFor('the failed login logged', () => game.log.some((l) => l.startsWith('Login failed: ')));
    await game.tap('Offline_click');
    await game.waitScene('Levels');
    assert.deepEqual(game.errors, []);
  } finally {
    await context.close();
    await server.stop();
    rmSync(profile, { recursive: true, force: true });
  }
});

// The level database crosses the network in a compact form that the page turns back into SQLite:
// the game must find the shipped database's tables and rows exactly, the bonus words as its
// decoder reads them (their filler letters are not sent, nor the wheel letters'). The daily set
// goes apart, fetched only when the daily puzzle is first opened: a fetch that fails says so and
// leads home, the next opening tries again under a note, and today's puzzle opens from the set.
test('the level database and the daily set the page builds hold the shipped rows', async () => {
  const server = await startServer();
  const profile = freshDir('pellix-web-levels-');
  const context = await launch(profile);
  const dir = freshDir('pellix-web-levels-db-');
  try {
    const page = context.pages()[0] || await context.newPage();
    const dailyPack = /\/daily\.[0-9a-f]+\.pack$/;
    const asked = [];
    page.on('request', (r) => { if (dailyPack.test(r.url())) asked.push(r.url()); });
    // The first try fails; the second is held until the note has been seen.
    let tries = 0, release;
    const held = new Promise((r) => { release = r; });
    await page.route(dailyPack, async (route) => {
      tries += 1;
      if (tries === 1) await route.abort();
      else { await held; await route.continue(); }
    });
    const game = new GamePage(page);
    await page.goto(server.url);
    await game.ready();
    await game.page.waitForFunction(() => window.pellix.levelsIn(), null, { timeout: 60000, polling: 100 });
    const readBack = (name) => game.page.evaluate((name) => {
      const bytes = FS.readFile('/pellix-package/data/' + name);
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(s);
    }, name);
    const file = path.join(dir, 'built.db');
    writeFileSync(file, Buffer.from(await readBack('db_tessaro.db'), 'base64'));
    const sql = (db, ...args) => execFileSync('sqlite3', [...args, db], { maxBuffer: 256 << 20 }).toString();
    const dump = (db) => sql(db, '-cmd', '.schema rt_levels', '-cmd', '.schema rt_words', '-cmd', '.dump rt_words', '-cmd', '.quit');
    // The game's letter decoder, on UTF-16 units as the game counts them.
    const decode = (w) => (w.length < 5 ? w : w[0] + w[2] + w.slice(4, -1));
    const rows = (db, table) => JSON.parse(sql(db, '-json', '-cmd', `SELECT * FROM ${table} ORDER BY level_id`, '-cmd', '.quit'))
      .map((r) => ({ ...r, characters: decode(r.characters), otherwords: r.otherwords.split(',').map(decode).join(',') }));
    const tables = (db) => sql(db, '-cmd', "SELECT name FROM sqlite_master ORDER BY name", '-cmd', '.quit').trim();
    const want = rows(paths.levels, 'rt_levels');
    assert.equal(want.length, 5000, 'the shipped database has its levels');
    assert.equal(tables(file), 'rt_levels\nrt_words', 'the level database without the daily set');
    assert.ok(dump(file) === dump(paths.levels), 'the same schema and words as data/db_tessaro.db');
    assert.deepEqual(rows(file, 'rt_levels'), want, 'the same levels as data/db_tessaro.db, bonus words as the game reads them');
    assert.equal(execFileSync('sqlite3', [file, 'PRAGMA page_size']).toString().trim(),
      execFileSync('sqlite3', [paths.levels, 'PRAGMA page_size']).toString().trim());

    await game.waitScene('Velora');
    await sleep(1500);
    assert.deepEqual(asked, [], 'the daily set is not fetched before the daily puzzle is opened');
    // Not fetched: the game says so on the empty board and goes home.
    await game.tap('Daily_click');
    await game.waitScene('Daily');
    await waitFor('the failure told', async () => (await game.dump('texts')).some((t) =>
      t.text === 'پازل روزانه بارگیری نشد؛ بار اول به اینترنت نیاز دارد'));
    await game.screenshot('daily-not-fetched.png');
    await game.waitScene('Velora', 10000);
    assert.equal(tries, 1);
    await sleep(1500);

    // Opened again: a note while it comes, then today's puzzle.
    await game.tap('Daily_click');
    await game.waitScene('Daily');
    const note = page.locator('#levels-wait');
    await waitFor('the note over the daily puzzle', () => note.isVisible());
    assert.match(await note.textContent(), /^در حال بارگیری پازل روزانه… \d+%$/);
    await game.screenshot('daily-coming.png');
    assert.equal(await game.dump('level'), null, 'no puzzle before its set');
    release();
    const daily = await waitFor('the daily puzzle', async () => {
      const l = await game.dump('level');
      return l && l.hardnes === 6 ? l : null;
    });
    assert.ok(!(await note.isVisible()), 'the note gone');
    await sleep(2500);   // the letters fly to the wheel
    await game.screenshot('daily.png');
    const set = path.join(dir, 'daily.db');
    writeFileSync(set, Buffer.from(await readBack('db_daily.db'), 'base64'));
    const days = rows(set, 'rt_daily');
    assert.equal(rows(paths.levels, 'rt_daily').length, 728, 'the shipped database has its daily puzzles');
    assert.deepEqual(days, rows(paths.levels, 'rt_daily'), 'the same daily puzzles as data/db_tessaro.db');
    assert.deepEqual(days.find((d) => d.level_id === daily.level_id).tbl, daily.tbl);
    // Kept for offline play, although this page was open before the service worker.
    await waitFor('the daily set kept', () => page.evaluate(async () => {
      for (const k of await caches.keys()) {
        for (const r of await (await caches.open(k)).keys()) if (/\/daily\.[0-9a-f]+\.pack$/.test(r.url)) return true;
      }
      return false;
    }), 30000);
    assert.deepEqual(game.errors, []);
  } finally {
    await context.close();
    await server.stop();
    rmSync(profile, { recursive: true, force: true });
    rmSync(dir, { recursive: true, force: true });
  }
});
