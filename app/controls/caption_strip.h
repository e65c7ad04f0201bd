// A line of captions in the dot font laid out by its spaces: each word goes where its first
// character falls when the whole text, spaces included, is spread evenly over the strip's width.
// So a caption line written for a proportional font ("   32       64  ...") keeps its words under
// the places it meant, however wide the strip is. Marks put words at given places instead.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace tunefold::controls {

// A caption centred on a given x of the strip.
struct CaptionMark {
    QString text;
    int centre = 0;
    bool operator==(const CaptionMark&) const = default;
};

class CaptionStrip : public QWidget {
    Q_OBJECT
public:
    explicit CaptionStrip(const QString& text = QString(), QWidget* parent = nullptr);

    const QString& Text() const { return text_; }
    void SetText(const QString& text);
    // Captions placed where an axis has its values, shown instead of the text; none: the text again.
    void SetMarks(std::vector<CaptionMark> marks);
    const std::vector<CaptionMark>& Marks() const { return marks_; }
    // The words shown, left to right.
    QStringList Words() const;
    QColor Color() const { return color_; }
    void SetColor(const QColor& c);
    // Where word `n` (0-based) starts, in pixels; -1 past the last word.
    int WordLeft(int n) const;

    QSize sizeHint() const override { return {200, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    std::vector<CaptionMark> marks_;
    QColor color_{0x7d, 0xff, 0xc8};
};

} // namespace tunefold::controls
