/*
 * Builds the skinned about box control by control in createControls, and FormCreate then folds it
 * and starts the logo. The fold state is not stored: Unfolded reads the visibility of Label4, and
 * applyFold sets the credits' visibility, the fold picture, the OK place and the heights of both
 * the window and its outline from about::foldLayout. The link labels are TImages; the box filters
 * their Enter/Leave events to underline them and uses their mouse signals to show a pressed
 * colour. Following a link or any closing key closes the box, which then deletes itself.
 */
#include "AboutU.h"

#include "Animate.h"
#include "Fonts.h"
#include "InstalledFiles.h"
#include "Skin.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>

namespace pinleaf {

namespace about {

namespace {
// The help page lies next to the program file (or in ../share/pinleaf/ when installed), where
// F1 and "Help" find it too; its section about the program tells what the box's links would:
// the program and its maker.
QUrl helpSection(const QString& anchor) {
    // The fragment picks the section. For example, "about" gives the local file URL of
    // Pinleaf.html ending in #about.
    QUrl url = QUrl::fromLocalFile(installedFile(QStringLiteral("Pinleaf.html")));
    url.setFragment(anchor);
    return url;
}
}  // namespace

QUrl homePage() {
    return helpSection(QStringLiteral("about"));
}

QUrl makerPage() {
    return helpSection(QStringLiteral("maker"));
}

// Unfolded gives a window 263 tall with OK at (292,184), right of the credits frame that spans x
// 74 to 284, and shows the credits. Folded gives 180 tall with OK at (180,140), just below the
// info frame that ends at y 126, and hides them.
FoldLayout foldLayout(bool unfolded) {
    if (unfolded) {
        return {kUnfoldedHeight, QPoint(292, 184), QStringLiteral("UP"), true};
    }
    return {kFoldedHeight, QPoint(180, 140), QStringLiteral("DOWN"), false};
}

}  // namespace about

namespace {

const QColor kLinkColour(0, 0, 255);
const QColor kPressedLinkColour(255, 0, 0);

// A frame with curved corners around a group of lines.
class RoundFrame : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(kSkinFrameColor);
        // The half-pixel inset puts the one-pixel pen on pixel centres, so the outline is not
        // clipped at the widget's edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// A line of text with one part left blank for a link control that lies over it (setLink), so
// that the line reads once, the link part in the link's own colours. The line keeps the link
// where that part falls, also when its font or place changes.
class LineWithLink : public QLabel {
  public:
    // The QLabel holds the whole line, so adjustSize measures its full width, but paintEvent draws
    // only the parts around the link.
    LineWithLink(const QString& before, const QString& linkText, const QString& after,
                 QWidget* parent)
        : QLabel(before + linkText + after, parent),
          before_(before),
          linkText_(linkText),
          after_(after) {}

    void setLink(QWidget* link) {
        link_ = link;
        placeLink();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect line = contentsRect();
        const Qt::Alignment flags = Qt::AlignLeft | Qt::AlignVCenter;
        painter.drawText(line, flags, before_);
        // after_ starts past the advance of before_ plus that of the link text. For example, with
        // advances of 90 and 100, it starts at x 190 and leaves the gap for the link.
        painter.drawText(line.adjusted(linkOffset() + linkWidth(), 0, 0, 0), flags, after_);
    }
    // The link's place depends on this label's font metrics and position, so a font change, a move
    // and a resize each re-place it.
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange) {
            placeLink();
        }
    }
    void moveEvent(QMoveEvent* event) override {
        QLabel::moveEvent(event);
        placeLink();
    }
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        placeLink();
    }

  private:
    int linkOffset() const { return fontMetrics().horizontalAdvance(before_); }
    int linkWidth() const { return fontMetrics().horizontalAdvance(linkText_); }
    void placeLink() {
        if (link_) {
            // The geometry is in the parent's coordinates: the label's x, plus its content margin,
            // plus the width of before_, with the label's own y and height. This holds only when
            // the link shares the label's parent.
            link_->setGeometry(x() + contentsRect().left() + linkOffset(), y(), linkWidth(),
                               height());
        }
    }

    QString before_;
    QString linkText_;
    QString after_;
    // A QPointer becomes null if the link is deleted, so placeLink then does nothing.
    QPointer<QWidget> link_;
};

// Sets the object name and returns the same widget, so creation and naming fit in one expression.
template <typename T>
T* named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The palette is copied and set back, so only this label's text colour changes.
void setTextColour(QLabel* label, const QColor& colour) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Pinleaf"));
    // Every closing path (close button, OK, Enter/Esc, the links) destroys the box.
    setAttribute(Qt::WA_DeleteOnClose);
    // Modal to the main window only: the notification-area icon and its menu stay usable while
    // the box shows, so that "About..." there can bring the open box to the front.
    setWindowModality(Qt::WindowModal);
    createControls();
    FormCreate();
}

void TAboutBox::createControls() {
    // The outline starts at the folded height; applyFold resizes it together with the window.
    MainShape = skin::applySkin(this, QSize(about::kWidth, about::kFoldedHeight));
    MainShape->setObjectName(QStringLiteral("MainShape"));
    TitleImage = skin::titleStrip(this, QStringLiteral("ABOUTTITLE"), QPoint(2, 2));
    skin::connectTitleDrag(TitleImage, this);
    CloseBtn = skin::closeButton(this, QPoint(391, 1));
    connect(CloseBtn, &TImage::clicked, this, &TAboutBox::CloseBtnClick);

    // adjustSize fits the label to its text in the current font. Labels given a bold font
    // afterwards are adjusted again, because their first size was measured with the plain font.
    auto label = [this](const char* name, const QString& text, int x, int y) {
        auto* l = named(new QLabel(text, this), name);
        l->move(x, y);
        l->adjustSize();
        return l;
    };
    const QFont bold = SkinFont(8, true);

    LogoAnimate = named(new TAnimate(this), "LogoAnimate");
    LogoAnimate->setGeometry(14, 32, 48, 48);

    InfoShape = named(new RoundFrame(this), "InfoShape");
    InfoShape->setGeometry(74, 22, 318, 104);

    // Hover is seen through this box's event filter and the pressed colour through
    // mouseDown/mouseUp. Each link's click action is connected separately by the caller.
    auto link = [this](const char* name, const QString& text, int x, int y) {
        auto* l = named(new TImage(this), name);
        l->setText(text);
        l->move(x, y);
        l->adjustSize();
        setTextColour(l, kLinkColour);
        l->setCursor(Qt::PointingHandCursor);
        l->installEventFilter(this);  // hover
        connect(l, &TImage::mouseDown, this,
                [this, l](Qt::MouseButton, bool, QPoint) { LinkLabelMouseDown(l); });
        connect(l, &TImage::mouseUp, this,
                [this, l](Qt::MouseButton, QPoint) { LinkLabelMouseUp(l); });
        return l;
    };

    LinkLabel1 = link("LinkLabel1", QStringLiteral("Pinleaf"), 86, 30);
    LinkLabel1->setFont(bold);
    LinkLabel1->adjustSize();
    connect(LinkLabel1, &TImage::clicked, this, &TAboutBox::LinkLabel1Click);
    LinkLabel1->setToolTip(QStringLiteral("Go to the website of Pinleaf"));

    Label1 = label("Label1", QStringLiteral("Version 3.1"), 86, 46);
    Label1->setFont(bold);
    Label1->adjustSize();

    // "Made with care by Corvane Software™.", the maker's name being the link.
    const QString maker = QStringLiteral("Corvane Software\u2122");
    // The line and its link are both placed at (86,64); setLink then shifts the link right, to
    // where the maker's name falls in the line.
    auto* makerLine = named(
        new LineWithLink(QStringLiteral("Made with care by "), maker, QStringLiteral("."), this),
        "Label2");
    makerLine->move(86, 64);
    makerLine->adjustSize();
    Label2 = makerLine;
    LinkLabel2 = link("LinkLabel2", maker, 86, 64);
    makerLine->setLink(LinkLabel2);
    connect(LinkLabel2, &TImage::clicked, this, &TAboutBox::LinkLabel2Click);
    LinkLabel2->setToolTip(QStringLiteral("Go to the website of Corvane Software\u2122"));

    Label3 = named(new QLabel(this), "Label3");
    QFont small = SkinFont();
    small.setPixelSize(9);
    Label3->setFont(small);
    Label3->setWordWrap(true);
    Label3->setText(QStringLiteral(
        "Your notes stay in one file on your own computer. Use Pinleaf freely and pass it on "
        "to your friends."));
    // A fixed 296×26 area with word wrap holds the notice on two lines of 9-pixel text.
    Label3->setGeometry(86, 84, 296, 26);

    UpDownImage = named(new TImage(this), "UpDownImage");
    // The fold button sits at y 130, between the bottom of the info frame (126) and the folded OK
    // button (140).
    UpDownImage->setGeometry(222, 130, 15, 8);
    UpDownImage->setCursor(Qt::PointingHandCursor);
    connect(UpDownImage, &TImage::clicked, this, &TAboutBox::UpDownImageClick);

    const skin::ImageButton ok =
        skin::imageButton(this, "OkImage", "OkLabel", QStringLiteral("OK"), QPoint(180, 140));
    OkImage = ok.image;
    OkLabel = ok.label;
    skin::connectPressedLook(ok);
    connect(OkImage, &TImage::clicked, this, &TAboutBox::CloseBtnClick);

    // The credits.
    Shape1 = named(new RoundFrame(this), "Shape1");
    Shape1->setGeometry(74, 142, 210, 114);
    Label4 = label("Label4", QStringLiteral("Special thanks to:"), 84, 148);
    Label4->setFont(bold);
    Label4->adjustSize();
    Label5 = label("Label5", QStringLiteral("Made with"), 84, 166);
    Image1 = named(new TImage(this), "Image1");
    Image1->setPicture(QStringLiteral("THANKS"));
    // Image1 and then Label6 are placed 4 pixels right of the previous item's right edge, so "Made
    // with", the picture and "and Qt 6" keep their spacing whatever the font widths.
    Image1->setGeometry(Label5->geometry().right() + 4, 163, 16, 16);
    Label6 = label("Label6", QStringLiteral("and Qt 6"), Image1->geometry().right() + 4, 166);
    Label7 = label("Label7", QStringLiteral("SQLite, which keeps the notes"), 84, 184);
    Label8 = label("Label8", QStringLiteral("FreeType, which draws the letters"), 84, 200);
    Label9 = label("Label9", QStringLiteral("libcanberra, which rings the bell"), 84, 216);
    Label10 = label("Label10", QStringLiteral("and all who told us what to mend"), 84, 232);
    Shape2 = named(new TImage(this), "Shape2");
    // Shape2 covers the first credit line (y 162 to 180), so a press anywhere on it opens the
    // contributor page. It acts on mouse up, not on clicked.
    Shape2->setGeometry(82, 162, 196, 18);
    Shape2->setCursor(Qt::PointingHandCursor);
    Shape2->setToolTip(QStringLiteral("Go to the website of the Qt Project"));
    connect(Shape2, &TImage::mouseUp, this, [this](Qt::MouseButton, QPoint) { Shape2MouseUp(); });
}

// The box starts folded each time, since each box is built anew.
void TAboutBox::FormCreate() {
    applyFold(false);
    LogoAnimate->SetClip(about::kLogoClip);
    LogoAnimate->SetActive(true);
}

void TAboutBox::ShowModal() {
    exec();
}

bool TAboutBox::Unfolded() const {
    // isVisibleTo(this) answers from the fold state even before the box is shown, whereas
    // isVisible would be false for every child until then.
    return Label4->isVisibleTo(this);
}

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only shows made by the program re-centre the box; spontaneous ones from the window system,
    // such as restoring it, keep its place.
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TAboutBox::FormShow() {
    // Centred on the screen; folding later moves only the bottom edge.
    move(skin::centredPlace(size()));
}

void TAboutBox::applyFold(bool unfolded) {
    const about::FoldLayout layout = about::foldLayout(unfolded);
    // Every credit control must be in this list; one left out would stay visible while folded.
    const QList<QWidget*> credits{Shape1, Label4, Label5, Image1, Label6,
                                  Shape2, Label7, Label8, Label9, Label10};
    for (QWidget* w : credits) {
        w->setVisible(layout.credits);
    }
    UpDownImage->setPicture(layout.picture);
    OkImage->move(layout.okImage);
    MainShape->resize(about::kWidth, layout.height);
    setFixedSize(about::kWidth, layout.height);
}

void TAboutBox::UpDownImageClick() {
    applyFold(!Unfolded());
}

void TAboutBox::CloseBtnClick() {
    close();
}

// The link handlers all end here, so following any link also closes and destroys the box.
void TAboutBox::openAndClose(const QUrl& address) {
    QDesktopServices::openUrl(address);
    close();
}

void TAboutBox::LinkLabel1Click() {
    openAndClose(about::homePage());
}

void TAboutBox::LinkLabel2Click() {
    openAndClose(about::makerPage());
}

void TAboutBox::Shape2MouseUp() {
    openAndClose(QUrl(about::kContributorPage));
}

void TAboutBox::LinkLabelMouseEnter(QLabel* link) {
    QFont f = link->font();
    f.setUnderline(true);
    link->setFont(f);
}

void TAboutBox::LinkLabelMouseLeave(QLabel* link) {
    QFont f = link->font();
    f.setUnderline(false);
    link->setFont(f);
}

// The pressed colour stays until mouse up, which restores the link colour even when the button is
// released off the link.
void TAboutBox::LinkLabelMouseDown(QLabel* link) {
    setTextColour(link, kPressedLinkColour);
}

void TAboutBox::LinkLabelMouseUp(QLabel* link) {
    setTextColour(link, kLinkColour);
}

void TAboutBox::FormKeyUp(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        CloseBtnClick();
    }
}

// Swallowing the press keeps QDialog from accepting or rejecting on it, so the box closes only in
// keyReleaseEvent.
void TAboutBox::keyPressEvent(QKeyEvent* event) {
    // Enter and Esc act when released, not when pressed.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void TAboutBox::keyReleaseEvent(QKeyEvent* event) {
    // Auto-repeat releases are skipped, so a held key closes the box only at its real release.
    if (!event->isAutoRepeat()) {
        FormKeyUp(event->key());
    }
    QDialog::keyReleaseEvent(event);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    // Only the two link labels have this filter installed. The filter only watches events and
    // passes every one on to the base class.
    if (watched == LinkLabel1 || watched == LinkLabel2) {
        auto* link = static_cast<QLabel*>(watched);
        if (event->type() == QEvent::Enter) {
            LinkLabelMouseEnter(link);
        } else if (event->type() == QEvent::Leave) {
            LinkLabelMouseLeave(link);
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace pinleaf
