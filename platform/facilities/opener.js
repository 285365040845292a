// `__SHELL__.opener`: opening addresses and files with the desktop's default handlers.
(function () {
    'use strict';
    const shell = window.__SHELL__;
    if (!shell || shell.opener) return;
    const invoke = shell.core.invoke;
    const api = Object.freeze({
        openUrl: (url, openWith) => invoke('plugin:opener|open_url', { url, with: openWith }),
        openPath: (path, openWith) => invoke('plugin:opener|open_path', { path, with: openWith }),
        revealItemInDir: (path) => invoke('plugin:opener|reveal_item_in_dir', { path }),
    });
    Object.defineProperty(shell, 'opener', { value: api, enumerable: true });
})();
