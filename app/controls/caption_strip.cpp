/*
 * Draws a row of words in the dot font, each placed either by where it starts in the spaced text
 * or, when marks are set, centred on its mark's x. Words and WordLeft make the same choice between
 * the two, so painting can pair them by index. Painting then pulls each word left so that it ends
 * inside the strip.
 */
#include "app/controls/caption_strip.h"

#include <QPainter>

#include <algorithm>
#include <utility>

#include "app/controls/lit_label.h"

namespace tunefold::controls {

CaptionStrip::CaptionStrip(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CaptionStrip::SetText(const QString& text) {
    // Repaints only on a real change; SetColor and SetMarks keep the same rule.
    if (text_ != text) {
        text_ = text;
        update();
    }
}

void CaptionStrip::SetColor(const QColor& c) {
    if (color_ != c) {
        color_ = c;
        update();
    }
}

void CaptionStrip::SetMarks(std::vector<CaptionMark> marks) {
    if (marks_ != marks) {
        marks_ = std::move(marks);
        update();
    }
}

QStringList CaptionStrip::Words() const {
    if (marks_.empty()) {
        return text_.split(u' ', Qt::SkipEmptyParts);
    }
    QStringList words;
    for (const CaptionMark& m : marks_) {
        words << m.text;
    }
    return words;
}

int CaptionStrip::WordLeft(int n) const {
    if (!marks_.empty()) {
        if (n < 0 || static_cast<std::size_t>(n) >= marks_.size()) {
            return -1;
        }
        const CaptionMark& m = marks_[static_cast<std::size_t>(n)];
        // Centred on the mark but never left of 0: a word 20 pixels wide at centre 100 starts at
        // 90, and at centre 6 it starts at 0.
        return std::max(0, m.centre - DotTextWidth(m.text) / 2);
    }
    const qsizetype length = text_.size();
    if (length == 0) {
        return -1;
    }
    int word = -1;
    for (qsizetype i = 0; i < length; ++i) {
        const bool starts = text_[i] != u' ' && (i == 0 || text_[i - 1] == u' ');
        if (starts && ++word == n) {
            // Scales the character index to the width: in "  32  64" (8 characters) on a 200-pixel
            // strip, word 1 starts at index 6, so at 6 x 200 / 8 = 150.
            return static_cast<int>(i * width() / length);
        }
    }
    return -1;
}

void CaptionStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QStringList words = Words();
    for (int n = 0; n < words.size(); ++n) {
        // A word that would run past the right edge ends there.
        const int x = std::min(WordLeft(n), width() - DotTextWidth(words[n]));
        DrawDotText(p, QPoint(x, (height() - 7) / 2), words[n], color_);
    }
}

} // namespace tunefold::controls
