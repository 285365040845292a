// `__SHELL__.updater`: the self-update facility's page commands.
(function() {
'use strict';
const shell = window.__SHELL__;
if (!shell || shell.updater) return;
const invoke = shell.core.invoke;
const api = Object.freeze({
    check: (options) => invoke('plugin:updater|check', options || {}),
    download: (rid) => invoke('plugin:updater|download', {rid}),
    install: (rid) => invoke('plugin:updater|install', {rid}),
    downloadAndInstall: (rid) => invoke('plugin:updater|download_and_install', {rid}),
});
Object.defineProperty(shell, 'updater', {value: api, enumerable: true});
})();
