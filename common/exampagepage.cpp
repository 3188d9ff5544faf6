#include "common/exampagepage.h"

#include "common/dialogs.h"
#include "core/constants.h"

#include <QUrl>
#include <QWebFrame>
#include <QWebSettings>
#include <QWebView>

namespace {
// QtWebKit measures each bidi run, and each word, with Qt in left-to-right
// order. An Arabic run or word that begins with a letter and ends with a
// space or punctuation ("السؤال رقم : 1", "الفوج:1", "واحدا،") then measures
// as its trailing punctuation only, so the line is placed too far right and
// the runs overlap. Words of Arabic with blanks between them measure as
// their blanks only, so a line of them is never broken and runs out of its
// box (a long question, a long answer). Arabic letters, blanks, punctuation
// and Latin/digits each in a text node of their own measure right, so the
// script splits text nodes where they meet, at load and whenever the page
// changes its text. Split nodes serialise and read exactly as before
// (toHtml, toPlainText).
//
// Text laid out before its split keeps the widths it was measured with, so
// the page's body is kept out of the layout while it loads (the page's user
// style sheet) and shown once its text is split: it is then laid out once,
// as a bare page is. Text split later (the page's scripts) is laid out
// afresh, all of it in one layout.
const char bidiRunScript[] = R"JS(
(function () {
    if (window.vorleskBidiScript) return;
    window.vorleskBidiScript = true;
    // 1 Latin letters and digits (Arabic-Indic too), 2 right-to-left letters
    // and marks, 0 the rest. Arabic punctuation such as the comma is neutral
    // and splits off like a colon.
    function kind(c) {
        if (c < 0x30) return 0;
        if (c <= 0x39) return 1;
        if (c < 0x41) return 0;
        if (c <= 0x5A || (c >= 0x61 && c <= 0x7A) || (c >= 0xC0 && c <= 0x2FF)) return 1;
        if (c < 0x590) return 0;
        if (c <= 0x5FF || c == 0x608 || c == 0x60B) return 2;
        if (c >= 0x660 && c <= 0x669) return 1;
        if (c >= 0x6F0 && c <= 0x6F9) return 1;
        if ((c >= 0x60D && c <= 0x65F) || (c >= 0x66D && c <= 0x6EF) || (c >= 0x6FA && c <= 0x8FF)) return 2;
        if ((c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC)) return 2;
        return 0;
    }
    var rtl = '\u0590-\u05FF\u0608\u060B\u060D-\u065F\u066D-\u06EF\u06FA-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFC';
    // Only text with a right-to-left letter and something else than a blank
    // after or before it, or two right-to-left words, can be measured wrong:
    // the rest (a lone word, with its blanks around it) stays whole.
    var mixedRuns = '[' + rtl + '][^]*[^\\s' + rtl + ']|[^\\s' + rtl + '][^]*[' + rtl + ']';
    var needsSplit = new RegExp(mixedRuns + '|[' + rtl + ']\\s+[' + rtl + ']');
    // A text area's copy scrolls with the area, whose own text QtWebKit lays
    // out with its words unsplit: the copy's lines break where the area's do.
    var copyNeedsSplit = new RegExp(mixedRuns);
    // True when it split the node (a text needsSplit matches has a border).
    function splitNode(t) {
        var s = t.data, p = t.parentNode;
        if (!(p && p.className === 'vorlesk-area-copy' ? copyNeedsSplit : needsSplit).test(s)) return false;
        for (var i = s.length - 1; i > 0; --i)
            if (kind(s.charCodeAt(i)) != kind(s.charCodeAt(i - 1)))
                t.splitText(i);
        return true;
    }
    // Splits the text under root; the elements whose text was split are
    // added to changed.
    function walk(root, changed) {
        if (root.nodeType == 3) {
            if (splitNode(root) && root.parentNode) changed.push(root.parentNode);
            return;
        }
        if (root.nodeType != 1) return;
        var w = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, null, false), found = [], n;
        while ((n = w.nextNode())) {
            var p = n.parentNode ? n.parentNode.nodeName : '';
            if (p != 'SCRIPT' && p != 'STYLE' && p != 'TEXTAREA') found.push(n);
        }
        for (var i = 0; i < found.length; ++i)
            if (splitNode(found[i])) changed.push(found[i].parentNode);
    }
    // The elements are taken out of the layout and put back, with one
    // layout of the page between: each is laid out afresh at the next one.
    function relayout(elements) {
        // Never around the field being typed in: it would lose the focus.
        var a = document.activeElement, taken = [];
        for (var i = 0; i < elements.length; ++i) {
            var e = elements[i];
            if (!e || !e.style || e.vorleskTaken || (a && a !== document.body && e.contains(a))) continue;
            e.vorleskTaken = true;
            taken.push({ e: e, had: e.hasAttribute('style'), d: e.style.display });
            e.style.display = 'none';
        }
        if (!taken.length) return;
        void document.body.offsetHeight;
        for (var k = 0; k < taken.length; ++k) {
            var t = taken[k];
            t.e.style.display = t.d;
            t.e.vorleskTaken = false;
            // The page reads and serialises as before (the attribute is
            // brought up to date with the style first, then taken away).
            t.e.getAttribute('style');
            if (!t.had) t.e.removeAttribute('style');
        }
    }
    window.vorleskSplitRuns = function (root) { var changed = []; walk(root, changed); return changed.length > 0; };
    // The whole page afresh, laid out at once and where it was scrolled to.
    window.vorleskRelayoutPage = function () {
        var x = window.scrollX, y = window.scrollY;
        relayout([document.body]);
        void document.body.offsetHeight;
        window.scrollTo(x, y);
    };
    function start() {
        if (!document.body) return;
        // Kept out of the layout while loading: nothing was measured yet.
        var unlaid = window.getComputedStyle(document.body).display == 'none';
        walk(document.body, []);
        if (unlaid && window.vorleskPageLoad) window.vorleskPageLoad.showBody();
        else relayout([document.body]);
        new MutationObserver(function (records) {
            var changed = [];
            for (var i = 0; i < records.length; ++i) {
                var t = records[i].target;
                if (records[i].type == 'characterData') walk(t, changed);
                for (var j = 0; j < records[i].addedNodes.length; ++j)
                    walk(records[i].addedNodes[j], changed);
            }
            // Only what was split needs laying out afresh (the copies of the
            // text areas are not), and all of it in one layout.
            relayout(changed);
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
                if (m.copy) m.copy.style.display = 'none';
                m.area.style.webkitTextFillColor = '';
                return;
            }
            if (!m.copy && !makeCopy(m)) return;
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
            if (mirrors[i].text && mirrors[i].copy) place(mirrors[i]);
    }
    // The copy is made once the area holds text: a page of empty areas
    // (an exam just opened) gets none, and each inserted costs its load.
    function makeCopy(m) {
        var t = m.area, form = t.parentNode;
        if (!form) return false;
        var copy = document.createElement('div');
        copy.className = 'vorlesk-area-copy';
        var s = copy.style;
        s.position = 'absolute'; s.margin = '0'; s.border = '0'; s.boxSizing = 'border-box';
        s.overflow = 'hidden'; s.whiteSpace = 'pre-wrap'; s.wordWrap = 'break-word';
        s.pointerEvents = 'none'; s.background = 'transparent'; s.display = 'none';
        // The copy is placed against the form, which has no offset of its own.
        form.style.position = 'relative';
        form.insertBefore(copy, t.nextSibling);
        m.copy = copy;
        return true;
    }
    function attach(t) {
        if (!t.parentNode || t.vorleskMirror) return;
        var m = { area: t, copy: null, text: '' };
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
// Kept out of the layout while the page loads (see bidiRunScript).
const char loadingStyle[] = "body { display: none !important; }";

QUrl loadingStyleUrl()
{
    return QUrl(QStringLiteral("data:text/css;charset=utf-8;base64,")
                + QString::fromLatin1(QByteArray(loadingStyle).toBase64()));
}
} // namespace

// What the page's script may call: the one thing it needs.
class ExamPageLoad : public QObject
{
    Q_OBJECT
public:
    explicit ExamPageLoad(ExamPagePage *page)
        : QObject(page)
        , m_page(page)
    { }

public slots:
    void showBody() { m_page->showBody(); }

private:
    ExamPagePage *m_page;
};

ExamPagePage::ExamPagePage(QObject *parent)
    : QWebPage(parent)
    , m_load(new ExamPageLoad(this))
{
    QWebFrame *frame = mainFrame();
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, [this, frame] {
        frame->addToJavaScriptWindowObject(QStringLiteral("vorleskPageLoad"), m_load);
        frame->evaluateJavaScript(QString::fromUtf8(bidiRunScript));
        frame->evaluateJavaScript(QString::fromUtf8(areaMirrorScript));
    });
    connect(this, &QWebPage::loadStarted, this, &ExamPagePage::hideBody);
    // Whatever the page did: never left out of view.
    connect(this, &QWebPage::loadFinished, this, &ExamPagePage::showBody);
}

ExamPagePage::~ExamPagePage()
{
    // The page still reports a load while it goes: not to this part of it.
    disconnect(this, nullptr, this, nullptr);
    disconnect(mainFrame(), nullptr, this, nullptr);
}

void ExamPagePage::hideBody()
{
    // A style of the page's own (printing sets one for a moment) is left alone.
    QWebSettings *own = settings();
    if (!m_bodyHidden && !own->userStyleSheetUrl().isEmpty())
        return;
    m_bodyHidden = true;
    own->setUserStyleSheetUrl(loadingStyleUrl());
}

void ExamPagePage::showBody()
{
    if (!m_bodyHidden)
        return;
    m_bodyHidden = false;
    settings()->setUserStyleSheetUrl(QUrl());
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

#include "exampagepage.moc"
