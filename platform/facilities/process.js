// `__SHELL__.process`: ending the program, and starting it anew.
(function() {
'use strict';
const shell = window.__SHELL__;
if (!shell || shell.process) return;
const invoke = shell.core.invoke;
const api = Object.freeze({
    exit: (code) => invoke('plugin:process|exit', {code: code === undefined ? 0 : code}),
    relaunch: () => invoke('plugin:process|restart'),
});
Object.defineProperty(shell, 'process', {value: api, enumerable: true});
})();
