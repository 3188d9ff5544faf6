#include "common/exampagepage.h"

#include "app/clientstate.h"
#include "common/dialogs.h"

#include <QWebFrame>

namespace {
// QtWebKit measures each bidi run, and each word, with Qt in left-to-right
// order. An Arabic run or word that begins with a letter and ends with a
// space or punctuation ("السؤال رقم : 1", "الفوج:1", "واحدا،") then measures
// as its trailing punctuation only, so the line is placed too far right and
// the runs overlap. Arabic letters, punctuation and Latin/digits each in a
// text node of their own measure right, so the script splits text nodes
// where they meet, at load and whenever the page changes its text. Split nodes serialise and
// read exactly as before (toHtml, toPlainText).
const char bidiRunScript[] = R"JS(
(function () {
    if (window.vorleskBidiRuns) return;
    window.vorleskBidiRuns = true;
    // Right-to-left letters and marks; Arabic punctuation such as the comma
    // is neutral and splits off like a colon.
    var rtl = '\u0590-\u05FF\u0608\u060B\u060D-\u065F\u066D-\u06EF\u06FA-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFC';
    var isRtl = new RegExp('[' + rtl + ']');
    var isLtr = /[0-9A-Za-z\u00C0-\u02FF\u0660-\u0669\u06F0-\u06F9]/;
    var needsSplit = new RegExp('[' + rtl + '][^]*[^\\s' + rtl + ']|[^\\s' + rtl + '][^]*[' + rtl + ']');
    function kind(c) { return isLtr.test(c) ? 1 : isRtl.test(c) ? 2 : 0; }
    function splitNode(t) {
        var s = t.data;
        if (!needsSplit.test(s)) return;
        for (var i = s.length - 1; i > 0; --i)
            if (kind(s.charAt(i)) != kind(s.charAt(i - 1)))
                t.splitText(i);
    }
    function walk(root) {
        if (root.nodeType == 3) { splitNode(root); return; }
        if (root.nodeType != 1) return;
        var w = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, null, false), found = [], n;
        while ((n = w.nextNode())) {
            var p = n.parentNode ? n.parentNode.nodeName : '';
            if (p != 'SCRIPT' && p != 'STYLE' && p != 'TEXTAREA') found.push(n);
        }
        for (var i = 0; i < found.length; ++i) splitNode(found[i]);
    }
    // Text laid out before its split keeps the widths it was measured with:
    // the element is laid out afresh.
    function relayout(e) {
        // Never around the field being typed in: it would lose the focus.
        var a = document.activeElement;
        if (!e || !e.style || (a && a !== document.body && e.contains(a))) return;
        var had = e.hasAttribute('style'), d = e.style.display;
        e.style.display = 'none';
        void e.offsetHeight;
        e.style.display = d;
        // The page reads and serialises as before (the attribute is brought
        // up to date with the style first, then taken away).
        e.getAttribute('style');
        if (!had) e.removeAttribute('style');
    }
    function start() {
        if (!document.body) return;
        walk(document.body);
        relayout(document.body);
        new MutationObserver(function (records) {
            var changed = [];
            for (var i = 0; i < records.length; ++i) {
                var t = records[i].target;
                if (records[i].type == 'characterData') splitNode(t);
                for (var j = 0; j < records[i].addedNodes.length; ++j) walk(records[i].addedNodes[j]);
                var e = t.nodeType == 1 ? t : t.parentNode;
                if (e && changed.indexOf(e) < 0) changed.push(e);
            }
            for (var k = 0; k < changed.length; ++k) relayout(changed[k]);
        }).observe(document.body, { childList: true, subtree: true, characterData: true });
    }
    if (document.readyState == 'loading')
        document.addEventListener('DOMContentLoaded', start);
    else
        start();
})();
)JS";
} // namespace

ExamPagePage::ExamPagePage(QObject *parent) : QWebPage(parent)
{
    QWebFrame *frame = mainFrame();
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this,
            [frame] { frame->evaluateJavaScript(QString::fromUtf8(bidiRunScript)); });
}

void ExamPagePage::javaScriptAlert(QWebFrame *frame, const QString &message)
{
    Q_UNUSED(frame);
    showMessage(Vorlesk::titleProgram(), message);
}
