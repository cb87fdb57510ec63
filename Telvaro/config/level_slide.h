#pragma once
// A slide of named discrete positions: the track with a tick per position and the
// positions' captions under it. Its value is the position (1 to the number of captions);
// valueChanged comes for every change, the program's too.

#include <QStringList>
#include <QWidget>

class QSlider;

namespace telvaro {

class LevelSlide final : public QWidget {
    Q_OBJECT
public:
    explicit LevelSlide(const QStringList& captions, QWidget* parent = nullptr);

    int Value() const;
    void setValue(int position);
    const QStringList& captions() const { return m_captions; }
    QSlider* slider() const { return m_slider; }

signals:
    void valueChanged(int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The centre of a position's tick, in pixels of this widget.
    int tickX(int position) const;

    QStringList m_captions;
    QSlider* m_slider;
};

}  // namespace telvaro
