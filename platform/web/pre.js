// Runs inside the game's script before main(): the data folder lives in the page's IndexedDB
// (IDBFS), read back before the game starts and written after every settings write; the
// automation commands are offered to the page as window.pellix.command(line).
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  var dir = '/pellix';
  FS.mkdir(dir);
  FS.mount(IDBFS, {}, dir);
  addRunDependency('pellix-data');
  FS.syncfs(true, function (err) {
    if (err) console.warn('Pellix: stored data not read: ' + err);
    removeRunDependency('pellix-data');
  });
});

// The wasm fetched here rather than by the runtime, so that the loading bar counts its bytes as
// they arrive; it is still compiled while it downloads.
if (typeof window !== 'undefined' && window.pellixProgress) window.pellixProgress('pellix.js', 1);
Module.instantiateWasm = function (imports, done) {
  var url = Module.locateFile ? Module.locateFile('pellix.wasm', '') : 'pellix.wasm';
  var info = window.pellixFiles && window.pellixFiles['pellix.wasm'];
  fetch(url, { credentials: 'same-origin' }).then(function (res) {
    if (!res.ok) throw new Error(url + ': ' + res.status);
    var body = res;
    if (info && info.raw > 0 && res.body && typeof TransformStream !== 'undefined') {
      var seen = 0;
      body = new Response(res.body.pipeThrough(new TransformStream({
        transform: function (chunk, out) {
          seen += chunk.byteLength;
          window.pellixProgress('pellix.wasm', seen / info.raw);
          out.enqueue(chunk);
        }
      })), { headers: { 'Content-Type': 'application/wasm' } });
    }
    return WebAssembly.instantiateStreaming(body, imports);
  }).then(function (r) {
    if (window.pellixProgress) window.pellixProgress('pellix.wasm', 1);
    done(r.instance, r.module);
  }).catch(function (e) {
    abort('the game could not be read (' + e + ')');
  });
  return {};
};

(function () {
  var syncing = false, again = false, waiters = [], askedToKeep = false;
  function hasProgress() {
    try {
      var r = JSON.parse(Module.ccall('pellix_command', 'string', ['string'], ['dump settings']));
      return r.ok && (JSON.parse(r.out).MaxLevel || 0) > 1;
    } catch (e) {
      return false;
    }
  }
  // One write at a time; writes asked for meanwhile are folded into one more.
  Module.pellixSync = function () {
    // Once a level is won the player has something to lose (progress, coins, the device
    // identifier the account is bound to): the browser is asked, once, not to evict it.
    if (!askedToKeep && navigator.storage && navigator.storage.persist && hasProgress()) {
      askedToKeep = true;
      navigator.storage.persisted().then(function (kept) {
        return kept || navigator.storage.persist();
      }).catch(function () {});
    }
    if (syncing) { again = true; return; }
    syncing = true;
    FS.syncfs(false, function (err) {
      syncing = false;
      if (err) console.warn('Pellix: data not stored: ' + err);
      if (again) { again = false; Module.pellixSync(); return; }
      waiters.splice(0).forEach(function (resolve) { resolve(); });
    });
  };
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden' && Module.calledRun) Module.pellixSync();
  });
  window.addEventListener('pagehide', function () { if (Module.calledRun) Module.pellixSync(); });

  // The phone's keyboard comes up only for a focused text field, and only when it is focused
  // during a touch: a hidden field takes the focus when a touch lands on a text input of the game,
  // and what is typed into it goes to the game. Key events stop there, so SDL sees none twice.
  var field = null;
  function keyboardField() {
    if (field) return field;
    field = document.createElement('input');
    field.type = 'text';
    field.dir = 'rtl';
    field.autocomplete = 'off';
    field.setAttribute('autocapitalize', 'off');
    field.setAttribute('aria-hidden', 'true');
    // 16px keeps iOS from zooming in; the field stays inside the window so no scroll follows it.
    field.style.cssText = 'position:fixed;left:0;bottom:0;width:1px;height:1px;opacity:0;font-size:16px;' +
      'border:0;padding:0;pointer-events:none;';
    ['keydown', 'keyup', 'keypress'].forEach(function (t) {
      field.addEventListener(t, function (e) {
        e.stopPropagation();
        if (t !== 'keydown') return;
        if (e.key === 'Backspace') { e.preventDefault(); Module._pellix_key(0); }
        else if (e.key === 'Enter') { e.preventDefault(); Module._pellix_key(1); }
      });
    });
    field.addEventListener('beforeinput', function (e) {
      if (e.inputType === 'insertCompositionText') return;   // finished in compositionend
      e.preventDefault();
      if ((e.inputType === 'insertText' || e.inputType === 'insertReplacementText') && e.data) {
        Module.ccall('pellix_type', null, ['string'], [e.data]);
      } else if (e.inputType === 'deleteContentBackward') {
        Module._pellix_key(0);
      } else if (e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph') {
        Module._pellix_key(1);
      }
    });
    field.addEventListener('compositionend', function (e) {
      if (e.data) Module.ccall('pellix_type', null, ['string'], [e.data]);
      field.value = '';
    });
    document.body.appendChild(field);
    return field;
  }
  Module.pellixKeyboard = function (show) {
    if (show) keyboardField().focus({ preventScroll: true });
    else if (field && document.activeElement === field) field.blur();
  };
  function touchedInput(e) {
    if (!Module.calledRun || !Module.canvas) return;
    var r = Module.canvas.getBoundingClientRect();
    var x = (e.clientX - r.left) / r.width, y = (e.clientY - r.top) / r.height;
    if (x < 0 || x > 1 || y < 0 || y > 1) return;
    if (Module._pellix_text_input_at(x, y)) keyboardField().focus({ preventScroll: true });
  }
  document.addEventListener('pointerup', touchedInput, true);

  // Sound: a browser starts an AudioContext only in the handler of a real gesture (touchend,
  // pointerup, click, keydown; touchstart is none), and may still refuse, so every gesture tries
  // until it runs. A hidden page holds the sound where it is and takes it up when shown again.
  function audio() { return Module.SDL2 && Module.SDL2.audioContext; }
  function wake() {
    var ctx = audio();
    if (ctx && ctx.state === 'suspended' && document.visibilityState !== 'hidden') ctx.resume().catch(function () {});
  }
  function gesture() {
    wake();
    armBack();
  }
  ['touchend', 'pointerup', 'click', 'keydown', 'mousedown'].forEach(function (t) {
    document.addEventListener(t, gesture, true);
  });
  document.addEventListener('visibilitychange', function () {
    var ctx = audio();
    if (!ctx) return;
    if (document.visibilityState === 'hidden') {
      if (ctx.state === 'running') ctx.suspend().catch(function () {});
    } else {
      wake();
    }
  });
  Module.postRun = Module.postRun || [];
  // A gesture made while the game was loading already allows the sound.
  Module.postRun.push(wake);

  // The back gesture (a phone's back, the browser's back): an entry of the page's own in the
  // history, so that going back stays here and presses the screen's back button, as Escape does;
  // on the home screen there is none, and the page is left. Browsers skip entries added without a
  // gesture, so the entry is added at one.
  var HOME = 'velora';
  function armBack() {
    if (!Module.calledRun || (history.state && history.state.pellix)) return;
    history.pushState({ pellix: 1 }, '');
  }
  function scene() {
    try {
      var r = JSON.parse(Module.ccall('pellix_command', 'string', ['string'], ['dump scene']));
      return r.ok ? String(JSON.parse(r.out)).toLowerCase() : '';
    } catch (e) {
      return '';
    }
  }
  window.addEventListener('popstate', function () {
    if (!Module.calledRun || (history.state && history.state.pellix)) return;
    if (scene() === HOME) {
      history.back();
      return;
    }
    Module._pellix_key(2);
    history.pushState({ pellix: 1 }, '');
  });

  // A packed level file (scripts/web, pack_levels) fetched, turned into SQLite by the game and
  // written at `path` in the package folder; share(0..1) follows the bytes. Resolves when it is
  // there.
  var PACKAGE = '/pellix-package/data/';   // the web build's package folder (platform/CMakeLists.txt)
  function fetchPack(info, path, share) {
    return fetch(info.name, { credentials: 'same-origin' }).then(function (res) {
      if (!res.ok || !res.body) throw new Error(info.name + ': ' + res.status);
      var reader = res.body.getReader(), parts = [], seen = 0;
      function next() {
        return reader.read().then(function (r) {
          if (r.done) return;
          parts.push(r.value);
          seen += r.value.byteLength;
          share(Math.min(1, seen / info.raw));
          return next();
        });
      }
      return next().then(function () {
        if (seen !== info.raw) throw new Error(info.name + ': ' + seen + ' of ' + info.raw + ' bytes');
        var bytes = new Uint8Array(seen), at = 0;
        parts.forEach(function (p) { bytes.set(p, at); at += p.byteLength; });
        FS.mkdirTree(PACKAGE.replace(/\/$/, ''));
        // What crosses the network is the database's compact form; the game builds the SQLite file.
        FS.writeFile(path + '.pack', bytes);
        var built = Module.ccall('pellix_unpack_levels', 'number', ['string', 'string'], [path + '.pack', path + '.part']);
        FS.unlink(path + '.pack');
        if (!built) throw new Error(info.name + ': not turned into a level database');
        FS.rename(path + '.part', path);
      });
    });
  }

  // The level database, fetched once the game runs so that the first frame does not wait for it.
  // Until it is in, the level map is covered by a note with its progress, so that no level opens
  // without it; a failed fetch is tried again.
  var levelsIn = false, levelsShare = 0, levelsFailed = false;
  function fetchLevels() {
    var info = window.pellixFiles && window.pellixFiles['db_tessaro.db'];
    if (!info) {
      levelsIn = true;
      if (window.pellixKeepOffline) window.pellixKeepOffline();
      return;
    }
    levelsFailed = false;
    fetchPack(info, PACKAGE + 'db_tessaro.db', function (s) { levelsShare = s; }).then(function () {
      levelsIn = true;
      if (window.pellixKeepOffline) window.pellixKeepOffline();
    }).catch(function (e) {
      console.warn('Level database not fetched: ' + e);
      levelsFailed = true;
      setTimeout(fetchLevels, 3000);
    });
  }

  // Files fetched only when the game first asks for one (the daily set, when the daily puzzle is
  // opened): the game waits on the screen that needs it, under a note with its progress. A failed
  // fetch is the game's to tell; its next ask tries again. Once fetched, the service worker is
  // asked to keep it for offline play.
  var later = {};   // name: {state: 1 coming, 2 failed, share}
  Module.pellixLaterFile = function (name, fetchIt) {
    var info = window.pellixFiles && window.pellixFiles[name];
    if (!info || FS.analyzePath(PACKAGE + name).exists) return 0;
    var f = later[name] || (later[name] = { state: 2, share: 0 });
    if (fetchIt && f.state === 2) {
      f.state = 1;
      f.share = 0;
      fetchPack(info, PACKAGE + name, function (s) { f.share = s; }).then(function () {
        f.state = 0;
        if (navigator.serviceWorker) {
          navigator.serviceWorker.ready.then(function (r) {
            if (r.active) r.active.postMessage({ keep: info.name });
          }).catch(function () {});
        }
      }).catch(function (e) {
        console.warn('Not fetched: ' + e);
        f.state = 2;
      });
      guard();
    }
    return f.state;
  };

  // The note over the screen that waits for a file: the level map for the level database, the
  // daily puzzle for its set.
  var waits = [
    { scene: 'levels', text: function () {
      if (levelsIn) return null;
      return levelsFailed ? 'مرحله‌ها بارگیری نشد؛ دوباره تلاش می‌شود…'
        : 'در حال بارگیری مرحله‌ها… ' + Math.floor(levelsShare * 100) + '%';
    } },
    { scene: 'daily', text: function () {
      var f = later['db_daily.db'];
      return f && f.state === 1 ? 'در حال بارگیری پازل روزانه… ' + Math.floor(f.share * 100) + '%' : null;
    } }
  ];
  var guarding = false;
  function guard() {
    if (guarding) return;
    guarding = true;
    (function check() {
      var note = document.getElementById('levels-wait');
      var now = scene(), pending = !levelsIn, shown = null;
      for (var k in later) if (later[k].state === 1) pending = true;
      waits.forEach(function (w) {
        var t = w.text();
        if (t !== null && now === w.scene) shown = t;
      });
      if (note) {
        note.style.display = shown === null ? 'none' : 'flex';
        if (shown !== null) note.textContent = shown;
      }
      if (pending) setTimeout(check, 200);
      else guarding = false;
    })();
  }
  Module.postRun.push(function () {
    fetchLevels();
    guard();
  });

  window.pellix = {
    command: function (line) { return JSON.parse(Module.ccall('pellix_command', 'string', ['string'], [line])); },
    ready: function () { return !!window.pellixFirstFrameMs; },
    levelsIn: function () { return levelsIn; },
    // Resolves once every write of the data folder to IndexedDB asked for so far has finished.
    stored: function () {
      return new Promise(function (resolve) { if (syncing) waiters.push(resolve); else resolve(); });
    }
  };
})();
