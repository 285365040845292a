// `__SHELL__.globalShortcut`: system-wide shortcuts.
(function() {
'use strict';
const shell = window.__SHELL__;
if (!shell || shell.globalShortcut) return;
const invoke = shell.core.invoke;
const list = (shortcuts) => (Array.isArray(shortcuts) ? shortcuts : [shortcuts]);
const api = Object.freeze({
    register: (shortcuts, handler) => invoke('plugin:global-shortcut|register', {
        shortcuts: list(shortcuts),
        handler: new shell.core.Channel(handler),
    }),
    unregister: (shortcuts) =>
        invoke('plugin:global-shortcut|unregister', {shortcuts: list(shortcuts)}),
    unregisterAll: () => invoke('plugin:global-shortcut|unregister_all', {}),
    isRegistered: (shortcut) => invoke('plugin:global-shortcut|is_registered', {shortcut}),
});
Object.defineProperty(shell, 'globalShortcut', {value: api, enumerable: true});
})();
