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

  window.pellix = {
    command: function (line) { return JSON.parse(Module.ccall('pellix_command', 'string', ['string'], [line])); },
    ready: function () { return !!window.pellixFirstFrameMs; },
    // Resolves once every write of the data folder to IndexedDB asked for so far has finished.
    stored: function () {
      return new Promise(function (resolve) { if (syncing) waiters.push(resolve); else resolve(); });
    }
  };
})();
