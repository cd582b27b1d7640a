// A browser player against a desktop player (pellix --headless --realtime) on one server: both
// sign up, find each other, see each other's progress, and the browser's full board wins.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import path from 'node:path';
import {
  DesktopClient, GamePage, freshDir, launch, outDir, planLevel, sleep, spell, startServer, waitFor,
} from './support.mjs';

test('a match between the page and the desktop game, played to its end', async () => {
  const server = await startServer(['--register-gift', '250', '--daily-gift', '0', '--level-first', '1',
    '--level-last', '1']);
  const profile = freshDir('pellix-web-profile-');
  const desktopData = freshDir('pellix-web-desktop-');
  // A phone's window; one device pixel per CSS pixel keeps the software-drawn frames cheap on a
  // machine of two cores (the offline test covers high-density drawing).
  const context = await launch(profile, { width: 390, height: 844, scale: 1 });
  const desktop = new DesktopClient(server.url, path.join(desktopData, 'data'), path.join(outDir(), 'desktop.log'));
  // Desktop game time passes only in its "wait" commands (paced to the wall clock).
  let web;
  const both = async (what, done, seconds = 15) => {
    for (let t = 0; t < seconds; t += 0.5) {
      if (await done()) return;
      desktop.send('wait 0.5');
      await desktop.scene();   // the answer comes after the wait: the loop keeps to the desktop's time
    }
    assert.ok(await done(), `timed out waiting for ${what}: page on ${await web.scene()}, desktop on ${await desktop.scene()}`);
  };
  try {
    web = await GamePage.open(context, server.url);
    await web.waitScene('Velora');
    desktop.send('wait 4.5');
    const coins = async (side) => (await side.dump('settings')).myCoin || 0;
    await waitFor('the page signed up', async () => (await coins(web)) === 250);
    // The desktop's game time starts with its first command: its loading screen may still be ending.
    for (let i = 0; i < 10 && (await coins(desktop)) !== 250; ++i) desktop.send('wait 0.5');
    assert.equal(await coins(desktop), 250);
    const webName = (await web.dump('settings')).username;
    assert.notEqual(webName, (await desktop.dump('settings')).username);

    await sleep(1000);
    await web.tap('TwoPlayer_click');
    desktop.send('wait 0.5');
    desktop.send('click TwoPlayer_click');
    // Match-making polls every 2 seconds; the two may need a few rounds to meet.
    await both('both on the match screen', async () =>
      (await web.scene()) === 'Online' && (await desktop.scene()) === 'Online', 30);
    desktop.send('wait 2.5');
    await sleep(1000);
    const mw = await web.dump('match');
    const md = await desktop.dump('match');
    assert.equal(mw.gameID, md.gameID);
    assert.equal(await coins(web), 150, 'the entry fee');

    const words = planLevel(await web.dump('level')).words.map((w) => w.word);
    assert.ok(words.length >= 2);
    // The desktop player finds one word; the page sees it on the opponent's mirror.
    const last = spell(words[words.length - 1], md.wheel);
    assert.ok(last, 'the desktop wheel spells the word');
    desktop.send(`trace ${last.join(' ')}`);
    await both('the desktop word on the page', async () => (await web.dump('match')).mirror.found > 0, 10);

    // A chat message typed on the page's keyboard: the touch on the message field focuses the
    // field that brings up a phone's keyboard, and every key reaches the game once.
    await web.tap('Show_Emoji_Click');
    await sleep(500);
    await web.tap('msgToSend');
    await waitFor('the keyboard field focused', () => web.page.evaluate(() => document.activeElement.tagName === 'INPUT'));
    await web.page.keyboard.type('سلامم');
    await web.page.keyboard.press('Backspace');
    await web.tap('SendMsg_Click');
    await both('the message on the desktop', async () => (await desktop.dump('match')).otherMsg === 'سلام', 10);
    await web.screenshot('match.png');

    for (const w of words) {
      const letters = spell(w, (await web.dump('match')).wheel);
      assert.ok(letters, `the page's wheel spells ${w}`);
      await web.trace(letters);
      await sleep(700);
    }
    await both('the result on both sides', async () =>
      (await web.dump('match')).winPanel === true && (await desktop.dump('match')).losePanel === true, 10);
    let balance = 0;
    await waitFor('the payout of 120 coins', async () => (balance = await coins(web)) === 270, 20000)
      .catch((e) => { throw new Error(`${e.message}: the balance is ${balance}`); });
    await web.screenshot('match-won.png');
    const stats = await (await fetch(`${server.url}profile.php?username=${encodeURIComponent(webName)}`)).json();
    assert.equal(stats.winGames, 1);
    assert.deepEqual(web.errors, []);
  } catch (e) {
    if (web) console.log(web.log.join('\n'));
    if (web) await web.screenshot('failed.png');
    throw e;
  } finally {
    await desktop.stop();
    await context.close();
    await server.stop();
    rmSync(profile, { recursive: true, force: true });
    rmSync(desktopData, { recursive: true, force: true });
  }
});
