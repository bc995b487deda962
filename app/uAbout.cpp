#include "app/uAbout.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSvgWidget>
#include <QVBoxLayout>

#include "app/dialogs.h"
#include "app/screen_centre.h"
#include "base/windows1252.h"
#include "engine/key_check_value.h"
#include "orbal_maker.h"

namespace orbal::app {

namespace {

// The width of the box unless its fixed lines need more; the site's texts
// below wrap or are shortened, so that they never widen it.
constexpr int kAboutWidth = 460;
constexpr int kAboutMinimumHeight = 210;

QString FromBytes(const std::string& windows1252) { return QString::fromStdString(Windows1252ToUtf8(windows1252)); }

QLabel* Text(const QString& text, QWidget* parent, const char* colour = "navy") {
  auto* label = new QLabel(text, parent);
  QFont font(QStringLiteral("Book Antiqua"));
  font.setStyleHint(QFont::Serif);
  font.setPixelSize(12);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
  return label;
}

}  // namespace

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setMouseTracking(true);
  SetHot(false);
}

void LinkLabel::SetHot(bool hot) {
  hot_ = hot;
  QFont f = font();
  f.setUnderline(hot);
  setFont(f);
  setStyleSheet(hot ? QStringLiteral("color: red;") : QStringLiteral("color: blue;"));
  if (hot)
    setCursor(Qt::PointingHandCursor);
  else
    unsetCursor();
}

void LinkLabel::mouseMoveEvent(QMouseEvent* event) {
  SetHot(true);
  // Taken here: passed on, the move would reach the panel and cool the link.
  event->accept();
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit clicked();
}

MakerDetails BuildMakerDetails() {
  return {QString::fromUtf8(ORBAL_MAKER_NAME), QString::fromUtf8(ORBAL_MAKER_ADDRESS1),
          QString::fromUtf8(ORBAL_MAKER_ADDRESS2), QString::fromUtf8(ORBAL_MAKER_URL),
          QString::fromUtf8(ORBAL_PRODUCT_TITLE)};
}

TAboutBox::TAboutBox(Dialogs& dialogs, QWidget* parent, const std::optional<VersionNumbers>& version,
                     const MakerDetails& maker)
    : QDialog(parent), dialogs_(dialogs), webAddress_(maker.webAddress) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("A propos de ORBAL"));
  setStyleSheet(QStringLiteral("QDialog { background: silver; }"));

  Panel1 = new QFrame(this);
  static_cast<QFrame*>(Panel1)->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setMouseTracking(true);
  Panel1->installEventFilter(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  outer->addWidget(Panel1);

  auto* logo = new QSvgWidget(QStringLiteral(":/icons/logo.svg"), Panel1);
  logo->setFixedSize(179, 93);

  const ProductVersion v = GetProductVersion(version);
  lblVersion = Text("Version : " + FromBytes(v.Version), Panel1);
  lblRevision = Text(QStringLiteral("Révision : ") + FromBytes(v.Release), Panel1);
  lblConstruct = Text("Construction : " + FromBytes(v.Build), Panel1);
  // The box is made after start-up has loaded the key; "<nc>" as for a
  // version that cannot be read.
  const std::string checkValue = KeyCheckValue();
  lblKeyCheck = Text(QStringLiteral("Valeur de contrôle de la clé : ") +
                         (checkValue.empty() ? QStringLiteral("<nc>") : QString::fromStdString(checkValue)),
                     Panel1);
  auto* visit = Text(QStringLiteral("Visitez notre site Internet :"), Panel1);
  lblInternet = new LinkLabel(maker.webAddress, Panel1);
  lblInternet->setFont(visit->font());
  lblInternet->setToolTip(maker.webAddress);
  auto* line = new QFrame(Panel1);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  Description = Text(maker.description, Panel1, "green");
  QFont italic = Description->font();
  italic.setItalic(true);
  Description->setFont(italic);
  Description->setAlignment(Qt::AlignCenter);
  Description->setWordWrap(true);
  auto* ok = new QPushButton(QStringLiteral("OK"), Panel1);
  ok->setObjectName(QStringLiteral("OKButton"));
  ok->setDefault(true);

  auto* grid = new QGridLayout(Panel1);
  auto* versions = new QVBoxLayout;
  versions->addWidget(lblVersion);
  versions->addWidget(lblRevision);
  versions->addWidget(lblConstruct);
  versions->addWidget(lblKeyCheck);
  versions->addStretch();
  grid->addWidget(logo, 0, 0, Qt::AlignLeft | Qt::AlignTop);
  grid->addLayout(versions, 0, 1);
  grid->addWidget(visit, 1, 0, 1, 2);
  // As wide as its text: the blank beside the address is no link.
  grid->addWidget(lblInternet, 2, 0, 1, 2, Qt::AlignLeft);
  grid->addWidget(line, 3, 0, 1, 2);
  grid->addWidget(Description, 4, 0, 1, 2);
  int row = 5;
  for (const QString& text : {maker.name, maker.address1, maker.address2}) {
    QLabel* label = Text(text, Panel1);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    grid->addWidget(label, row++, 0, 1, 2);
  }
  grid->addWidget(ok, row, 0, 1, 2, Qt::AlignCenter);

  connect(lblInternet, &LinkLabel::clicked, this, &TAboutBox::lblInternetClick);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  // An address has no blanks to wrap at: one too long for the box shows its
  // two ends, and the whole of it in its tip; a click opens the whole.
  lblInternet->setMinimumWidth(1);
  // The lines that never wrap (the versions, the key's check value) may ask
  // for more in another font.
  const int width = std::max(kAboutWidth, outer->totalMinimumSize().width());
  const QMargins panel = grid->contentsMargins() + outer->contentsMargins();
  const int room = width - panel.left() - panel.right() - 2 * static_cast<QFrame*>(Panel1)->frameWidth();
  lblInternet->setText(QFontMetrics(lblInternet->font()).elidedText(maker.webAddress, Qt::ElideMiddle, room));
  const int height = outer->hasHeightForWidth() ? outer->heightForWidth(width) : outer->sizeHint().height();
  setFixedSize(width, std::max(kAboutMinimumHeight, height));
}

void TAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  // Over the main window when it is in sight, else (opened from the tray
  // with the window hidden) in the middle of the screen; at every opening,
  // not only the first.
  const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  if (owner && owner->isVisible() && !owner->isMinimized())
    CentreOver(*this, *owner);
  else
    CentreOnScreen(*this);
}

void TAboutBox::Panel1MouseMove() { lblInternet->SetHot(false); }

void TAboutBox::lblInternetClick() {
  Panel1MouseMove();
  dialogs_.OpenWithDesktop(webAddress_);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Panel1 && event->type() == QEvent::MouseMove) Panel1MouseMove();
  return QDialog::eventFilter(watched, event);
}

}  // namespace orbal::app
