// Figures only, no test: the web build opened in Chromium on a throttled network (DevTools' "Slow
// 4G": 562.5 ms latency, 180 kB/s down, 84.4 kB/s up), a first visit with a fresh profile and a
// repeat visit in the same profile. Prints when the first frame and the home screen came, how long
// the daily puzzle took to open after its tap, and the bytes that crossed the network.
//   node tests/web/load_bench.mjs      (PELLIX_SERVER and PELLIX_SITE choose the server and site)
import { rmSync } from 'node:fs';
import net from 'node:net';
import { GamePage, freshDir, launch, startServer, waitFor } from './support.mjs';

// Between the browser and the server, counting what the server sends: every target's requests
// (the page's, the service worker's) alike.
function countingProxy(port) {
  const counter = { bytes: 0 };
  const proxy = net.createServer((client) => {
    const upstream = net.connect(port, '127.0.0.1');
    upstream.on('data', (d) => { counter.bytes += d.length; });
    client.pipe(upstream);
    upstream.pipe(client);
    client.on('error', () => upstream.destroy());
    upstream.on('error', () => client.destroy());
  });
  return new Promise((resolve) => proxy.listen(0, '127.0.0.1', () =>
    resolve({ counter, url: `http://127.0.0.1:${proxy.address().port}/`, close: () => proxy.close() })));
}

const SLOW_4G = { offline: false, latency: 562.5, downloadThroughput: 180000, uploadThroughput: 84375 };

async function visit(context, url, cold) {
  const page = context.pages()[0] || await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', SLOW_4G);
  if (cold) await cdp.send('Network.setCacheDisabled', { cacheDisabled: false });
  let bytes = 0;
  const files = [];
  const names = new Map();
  cdp.on('Network.requestWillBeSent', (e) => names.set(e.requestId, e.request.url));
  cdp.on('Network.responseReceived', (e) => {
    if (e.response.fromServiceWorker || e.response.fromDiskCache) names.set(e.requestId, null);
  });
  cdp.on('Network.loadingFinished', (e) => {
    const name = names.get(e.requestId);
    if (name === null) return;
    bytes += e.encodedDataLength;
    files.push(`${new URL(name || '?', url).pathname} ${e.encodedDataLength}`);
  });
  const g = new GamePage(page);
  const started = Date.now();
  await page.goto(url, { timeout: 120000 });
  await page.waitForFunction(() => window.pellix && window.pellix.ready(), null, { timeout: 120000, polling: 50 });
  const frame = await page.evaluate(() => window.pellixFirstFrameMs);
  await g.waitScene('Velora', 120000);
  const home = Date.now() - started;
  await page.waitForFunction(() => !window.pellix.levelsIn || window.pellix.levelsIn(), null,
    { timeout: 120000, polling: 50 });
  const levels = Date.now() - started;
  await cdp.detach();
  return { frame: Math.round(frame), home, levels, bytes, files };
}

// The daily puzzle opened from the home screen, still throttled: on a first visit its set crosses
// the network then. Milliseconds from the tap to the puzzle.
async function openDaily(context) {
  const page = context.pages()[0];
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', SLOW_4G);
  const g = new GamePage(page);
  const tapped = Date.now();
  await g.tap('Daily_click');
  await waitFor('the daily puzzle', async () => (await g.dump('level'))?.hardnes === 6, 60000);
  const took = Date.now() - tapped;
  await g.tap('Back_click');
  await g.waitScene('Velora');
  await cdp.detach();
  return took;
}

const server = await startServer();
const proxy = await countingProxy(Number(new URL(server.url).port));
const profile = freshDir('pellix-web-bench-');
try {
  const context = await launch(profile, { width: 390, height: 844, scale: 3 });
  const first = await visit(context, proxy.url, true);
  // What a first visit leaves behind (the service worker's copies) settles before the next.
  await new Promise((r) => setTimeout(r, 5000));
  first.sent = proxy.counter.bytes;
  proxy.counter.bytes = 0;
  first.daily = await openDaily(context);
  await new Promise((r) => setTimeout(r, 3000));
  first.dailySent = proxy.counter.bytes;
  proxy.counter.bytes = 0;
  const again = await visit(context, proxy.url, false);
  await new Promise((r) => setTimeout(r, 3000));
  again.sent = proxy.counter.bytes;
  proxy.counter.bytes = 0;
  again.daily = await openDaily(context);
  again.dailySent = proxy.counter.bytes;
  await context.close();
  for (const [name, v] of [['first visit', first], ['repeat visit', again]]) {
    console.log(`${name}: first frame ${(v.frame / 1000).toFixed(1)} s, home screen ${(v.home / 1000).toFixed(1)} s, ` +
      `levels in ${(v.levels / 1000).toFixed(1)} s; the page's requests ${v.bytes} bytes, ` +
      `all the server sent (the service worker's too) ${v.sent} bytes`);
    console.log(`  then the daily puzzle: open ${(v.daily / 1000).toFixed(1)} s after its tap, the server sent ${v.dailySent} bytes`);
    for (const f of v.files) console.log(`  ${f}`);
  }
} finally {
  proxy.close();
  await server.stop();
  rmSync(profile, { recursive: true, force: true });
}
