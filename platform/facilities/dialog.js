// `__SHELL__.dialog`: message dialogs through the dialog facility's page command.
(function() {
'use strict';
const shell = window.__SHELL__;
if (!shell || shell.dialog) return;
const invoke = shell.core.invoke;
const message = (text, options) => {
    const o = typeof options === 'string' ? {title: options} : options || {};
    return invoke('plugin:dialog|message', {
        message: String(text),
        title: o.title,
        okButtonLabel: o.okLabel,
        cancelButtonLabel: o.cancelLabel,
    });
};
const api = Object.freeze({
    message,
    ask: (text, options) =>
        message(text, options).then((a) => a === ((options && options.okLabel) || 'Ok')),
    confirm: (text, options) =>
        message(text, options).then((a) => a === ((options && options.okLabel) || 'Ok')),
});
Object.defineProperty(shell, 'dialog', {value: api, enumerable: true});
})();
