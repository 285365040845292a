// `__SHELL__.windowState`: saving and restoring the windows' geometry.
(function () {
    'use strict';
    const shell = window.__SHELL__;
    if (!shell || shell.windowState) return;
    const invoke = shell.core.invoke;
    const cmd = (name) => 'plugin:window-state|' + name;
    const all = 63;
    const api = Object.freeze({
        saveWindowState: (flags = all) => invoke(cmd('save_window_state'), { flags }),
        restoreState: (label, flags = all) => invoke(cmd('restore_state'), { label, flags }),
        filename: () => invoke(cmd('filename')),
    });
    Object.defineProperty(shell, 'windowState', { value: api, enumerable: true });
})();
