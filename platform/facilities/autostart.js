// `__SHELL__.autostart`: starting the program at login.
(function () {
    'use strict';
    const shell = window.__SHELL__;
    if (!shell || shell.autostart) return;
    const invoke = shell.core.invoke;
    const api = Object.freeze({
        enable: () => invoke('plugin:autostart|enable'),
        disable: () => invoke('plugin:autostart|disable'),
        isEnabled: () => invoke('plugin:autostart|is_enabled'),
    });
    Object.defineProperty(shell, 'autostart', { value: api, enumerable: true });
})();
