// The update prompt under the header and the about/settings popover with the version and
// the "Check for updates" switch. Everything from the update server is shown as plain text.
'use strict';
var QZ = window.QZ || (window.QZ = {});

QZ.update = (function () {
  var ui = QZ.ui;
  var state = null;     // the last answer of the update functions
  var dismissed = false;
  var version = '';
  var polls = 0;

  function apply(r) {
    if (!r || typeof r !== 'object') return;
    state = {
      enabled: r.enabled === true, checked: r.checked === true, show: r.show === true,
      updateAvailable: r.updateAvailable === true,
      latestVersion: typeof r.latestVersion === 'string' ? r.latestVersion : '',
      downloadUrl: typeof r.downloadUrl === 'string' ? r.downloadUrl : '',
      notes: typeof r.notes === 'string' ? r.notes : ''
    };
    render();
  }

  function render() {
    var bar = document.getElementById('update-bar');
    var show = !!(state && state.show && state.latestVersion && !dismissed);
    bar.hidden = !show;
    document.body.classList.toggle('update-shown', show);
    window.dispatchEvent(new Event('resize'));
    if (!show) return;
    document.getElementById('update-version').textContent = state.latestVersion;
    var notes = document.getElementById('update-notes');
    notes.textContent = state.notes;
    notes.title = state.notes;
    var dl = document.getElementById('update-download');
    dl.disabled = !state.downloadUrl;
    dl.title = state.downloadUrl ? 'Open ' + state.downloadUrl + ' in your browser' : 'No download link was given';
  }

  // The check runs in the background; ask again until it has finished, for a while.
  function poll() {
    QZ.bridge.ask('getUpdateCheckResult', [], 2000, null).then(function (r) {
      apply(r);
      if (r && r.enabled === true && r.checked !== true && ++polls < 40) setTimeout(poll, 3000);
    });
  }

  function about(anchor) {
    if (ui.popoverOpenFor(anchor)) { ui.closePopover(); return; }
    var box = ui.el('div', 'about');
    var head = ui.el('div', 'about-head', box);
    ui.el('span', 'about-name', head, 'VarnossQZ');
    ui.el('span', 'about-version', head, version ? 'Version ' + version : '');
    ui.el('div', 'about-text', box, 'Transient shaper');
    var row = ui.el('div', 'about-row', box);
    var sw = ui.el('button', 'toggle small' + (state && state.enabled ? ' on' : ''), row);
    sw.setAttribute('role', 'switch');
    var track = ui.el('span', 'switch', sw);
    ui.el('span', 'switch-knob', track);
    ui.el('span', 'toggle-label', sw, 'Check for updates');
    var status = ui.el('div', 'about-status', box);
    function statusText() {
      if (!state) return 'The update check is not available.';
      if (!state.enabled) return 'Update checks are off.';
      if (!state.checked) return 'Checking\u2026';
      if (state.updateAvailable) return 'Version ' + state.latestVersion + ' is available.';
      return 'You have the latest version.';
    }
    status.textContent = statusText();
    sw.disabled = !state;
    sw.addEventListener('click', function () {
      var want = !(state && state.enabled);
      QZ.bridge.ask('setUpdateCheckEnabled', [want], 2000, null).then(function (r) {
        apply(r);
        sw.classList.toggle('on', !!(state && state.enabled));
        status.textContent = statusText();
        if (state && state.enabled && !state.checked) { polls = 0; poll(); }
      });
    });
    ui.popover(anchor, box, 'right');
  }

  function init() {
    document.getElementById('update-download').addEventListener('click', function () {
      if (state && state.downloadUrl) QZ.bridge.send('openExternalUrl', [state.downloadUrl]);
    });
    document.getElementById('update-remind').addEventListener('click', function () {
      QZ.bridge.ask('remindUpdateLater', [], 2000, null).then(apply);
      dismissed = true;
      render();
    });
    document.getElementById('update-skip').addEventListener('click', function () {
      if (state) QZ.bridge.ask('skipUpdateVersion', [state.latestVersion], 2000, null).then(apply);
      dismissed = true;
      render();
    });
    document.getElementById('update-close').addEventListener('click', function () {
      dismissed = true;
      render();
    });
    var btn = document.getElementById('about-btn');
    btn.innerHTML = '<svg viewBox="0 0 16 16"><circle cx="8" cy="8" r="6.5"/><path d="M8 7.2v4"/><circle cx="8" cy="4.8" r="0.4"/></svg>';
    btn.addEventListener('click', function () { about(btn); });
    QZ.bridge.ask('getPluginVersion', [], 1500, '').then(function (v) {
      version = typeof v === 'string' ? v : '';
      btn.title = 'About VarnossQZ' + (version ? ' ' + version : '') + ' and settings';
    });
    poll();
  }

  return { init: init, state: function () { return state; } };
})();
