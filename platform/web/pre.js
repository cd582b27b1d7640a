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
  if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(function () {});
});

(function () {
  var syncing = false, again = false, waiters = [];
  // One write at a time; writes asked for meanwhile are folded into one more.
  Module.pellixSync = function () {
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

  window.pellix = {
    command: function (line) { return JSON.parse(Module.ccall('pellix_command', 'string', ['string'], [line])); },
    ready: function () { return !!window.pellixFirstFrameMs; },
    // Resolves once every write of the data folder to IndexedDB asked for so far has finished.
    stored: function () {
      return new Promise(function (resolve) { if (syncing) waiters.push(resolve); else resolve(); });
    }
  };
})();
