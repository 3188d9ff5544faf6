#include "common/exampagepage.h"

#include "common/dialogs.h"
#include "core/constants.h"

#include <QUrl>
#include <QWebFrame>
#include <QWebView>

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
    if (window.vorleskBidiScript) return;
    window.vorleskBidiScript = true;
    // Right-to-left letters and marks; Arabic punctuation such as the comma
    // is neutral and splits off like a colon.
    var rtl = '\u0590-\u05FF\u0608\u060B\u060D-\u065F\u066D-\u06EF\u06FA-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFC';
    var isRtl = new RegExp('[' + rtl + ']');
    var isLtr = /[0-9A-Za-z\u00C0-\u02FF\u0660-\u0669\u06F0-\u06F9]/;
    var needsSplit = new RegExp('[' + rtl + '][^]*[^\\s' + rtl + ']|[^\\s' + rtl + '][^]*[' + rtl + ']');
    function kind(c) { return isLtr.test(c) ? 1 : isRtl.test(c) ? 2 : 0; }
    // True when it split the node (a text needsSplit matches has a border).
    function splitNode(t) {
        var s = t.data;
        if (!needsSplit.test(s)) return false;
        for (var i = s.length - 1; i > 0; --i)
            if (kind(s.charAt(i)) != kind(s.charAt(i - 1)))
                t.splitText(i);
        return true;
    }
    // True when it split a node.
    function walk(root) {
        if (root.nodeType == 3) return splitNode(root);
        if (root.nodeType != 1) return false;
        var w = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, null, false), found = [], n, split = false;
        while ((n = w.nextNode())) {
            var p = n.parentNode ? n.parentNode.nodeName : '';
            if (p != 'SCRIPT' && p != 'STYLE' && p != 'TEXTAREA') found.push(n);
        }
        for (var i = 0; i < found.length; ++i) split = splitNode(found[i]) || split;
        return split;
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
    window.vorleskSplitRuns = walk;
    // The whole page afresh, laid out at once and where it was scrolled to.
    window.vorleskRelayoutPage = function () {
        var x = window.scrollX, y = window.scrollY;
        relayout(document.body);
        void document.body.offsetHeight;
        window.scrollTo(x, y);
    };
    function start() {
        if (!document.body) return;
        walk(document.body);
        relayout(document.body);
        new MutationObserver(function (records) {
            var changed = [];
            for (var i = 0; i < records.length; ++i) {
                var t = records[i].target, split = false;
                if (records[i].type == 'characterData') split = splitNode(t);
                for (var j = 0; j < records[i].addedNodes.length; ++j)
                    split = walk(records[i].addedNodes[j]) || split;
                // Only what was split needs laying out afresh (each costs a
                // layout of the page: the copies of the text areas are not).
                var e = t.nodeType == 1 ? t : t.parentNode;
                if (split && e && changed.indexOf(e) < 0) changed.push(e);
            }
            for (var k = 0; k < changed.length; ++k) relayout(changed[k]);
        }).observe(document.body, { childList: true, subtree: true, characterData: true });
    }
    // The script may run while the frame still shows the page it replaces:
    // each document is taken once, when it is there.
    function begin() {
        if (!document.body || document.vorleskBidiRuns) return;
        document.vorleskBidiRuns = window.vorleskBidiRuns = true;
        start();
    }
    window.addEventListener('DOMContentLoaded', begin, false);
    window.addEventListener('load', begin, false);
    if (document.readyState != 'loading') begin();
})();
)JS";

// A text area is drawn by QtWebKit as one text run, and a right-to-left line
// whose run ends in a blank, a colon, a comma or a mark on a blank ("العلم: ",
// "نور،", "بسم َ") or holds digits or Latin ("كم 5 صلوات") measures far too
// short: the right-aligned line is then drawn past the area's right edge and
// the box looks empty (or its words overlap) although the text is all there.
// The text inside the area cannot be split into runs, so a copy of it is drawn
// over the area in a plain block, split into runs like any page text, and the
// area's own glyphs are made transparent (its caret and selection stay).
const char areaMirrorScript[] = R"JS(
(function () {
    if (window.vorleskAreaMirrors) return;
    window.vorleskAreaMirrors = [];
    var mirrors = window.vorleskAreaMirrors;
    var copied = ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'lineHeight', 'letterSpacing',
                  'wordSpacing', 'textAlign', 'direction', 'paddingTop', 'paddingRight', 'paddingBottom',
                  'paddingLeft', 'color', 'textIndent'];
    function where(t) {
        return [t.offsetLeft, t.offsetTop, t.clientLeft, t.clientTop, t.clientWidth, t.clientHeight].join();
    }
    function place(m) {
        var t = m.area, cs = window.getComputedStyle(t), s = m.copy.style;
        m.where = where(t);
        for (var i = 0; i < copied.length; ++i) s[copied[i]] = cs[copied[i]];
        s.left = (t.offsetLeft + t.clientLeft) + 'px';
        s.top = (t.offsetTop + t.clientTop) + 'px';
        s.width = t.clientWidth + 'px';
        s.height = t.clientHeight + 'px';
        s.display = cs.display == 'none' || cs.visibility == 'hidden' ? 'none' : 'block';
    }
    function sync(m) {
        var v = m.area.value;
        if (v !== m.text) {
            m.text = v;
            // Until something is typed there is nothing to draw, and nothing
            // is laid out for it (a long exam has hundreds of areas).
            if (v === '') {
                m.copy.style.display = 'none';
                m.area.style.webkitTextFillColor = '';
                return;
            }
            // A last empty line is drawn only when something follows it.
            m.copy.textContent = /\n$/.test(v) ? v + '\u200b' : v;
            if (window.vorleskSplitRuns) window.vorleskSplitRuns(m.copy);
            m.area.style.webkitTextFillColor = 'transparent';
            place(m);
        }
        if (v === '') return;
        // The page may move the area (a margin set after the load).
        if (where(m.area) !== m.where) place(m);
        m.copy.scrollTop = m.area.scrollTop;
        m.copy.scrollLeft = m.area.scrollLeft;
    }
    function syncAll() { for (var i = 0; i < mirrors.length; ++i) sync(mirrors[i]); }
    function placeAll() {
        for (var i = 0; i < mirrors.length; ++i)
            if (mirrors[i].text) place(mirrors[i]);
    }
    function attach(t) {
        var form = t.parentNode;
        if (!form || t.vorleskMirror) return;
        var copy = document.createElement('div');
        copy.className = 'vorlesk-area-copy';
        var s = copy.style;
        s.position = 'absolute'; s.margin = '0'; s.border = '0'; s.boxSizing = 'border-box';
        s.overflow = 'hidden'; s.whiteSpace = 'pre-wrap'; s.wordWrap = 'break-word';
        s.pointerEvents = 'none'; s.background = 'transparent'; s.display = 'none';
        // The copy is placed against the form, which has no offset of its own.
        form.style.position = 'relative';
        form.insertBefore(copy, t.nextSibling);
        var m = { area: t, copy: copy, text: '' };
        t.vorleskMirror = m;
        mirrors.push(m);
        var update = function () { sync(m); };
        t.addEventListener('input', update, false);
        t.addEventListener('keyup', update, false);
        t.addEventListener('scroll', update, false);
        sync(m);
    }
    function attachAll() {
        var areas = document.getElementsByTagName('textarea');
        for (var i = 0; i < areas.length; ++i) attach(areas[i]);
    }
    function start() {
        attachAll();
        // The page's own scripts write into the areas without an input event
        // (the on-screen keyboard, a restored draft): catch those as well.
        if (typeof window.textchange == 'function') {
            var textchange = window.textchange;
            window.textchange = function (obj) {
                textchange(obj);
                if (obj && obj.vorleskMirror) sync(obj.vorleskMirror);
                else syncAll();
            };
        }
        window.setInterval(function () { attachAll(); syncAll(); }, 250);
        window.addEventListener('resize', placeAll, false);
        // Pictures above the areas move them once loaded.
        window.addEventListener('load', placeAll, false);
    }
    function begin() {
        if (!document.body || document.vorleskAreaCopies) return;
        document.vorleskAreaCopies = true;
        start();
    }
    window.addEventListener('DOMContentLoaded', begin, false);
    window.addEventListener('load', begin, false);
    if (document.readyState != 'loading') begin();
})();
)JS";
} // namespace

ExamPagePage::ExamPagePage(QObject *parent)
    : QWebPage(parent)
{
    QWebFrame *frame = mainFrame();
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, [frame] {
        frame->evaluateJavaScript(QString::fromUtf8(bidiRunScript));
        frame->evaluateJavaScript(QString::fromUtf8(areaMirrorScript));
    });
}

void ExamPagePage::layOutAfresh(QWebView *view)
{
    view->page()->mainFrame()->evaluateJavaScript(
        QStringLiteral("if (window.vorleskRelayoutPage) window.vorleskRelayoutPage();"));
}

ExamPagePage *ExamPagePage::install(QWebView *view)
{
    const QUrl shown = view->url();
    auto *page = new ExamPagePage(view);
    view->setPage(page);
    if (!shown.isEmpty())
        view->setUrl(shown);
    return page;
}

void ExamPagePage::javaScriptAlert(QWebFrame *frame, const QString &message)
{
    Q_UNUSED(frame);
    showMessage(Vorlesk::titleProgram(), message);
}
