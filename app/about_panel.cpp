// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/about_panel.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui_text.h"
#include "firmware/profile_note.h"
#include "workflow/about_text.h"

namespace sysmender {

AboutPanel::AboutPanel(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("aboutPanel"));
  setWindowTitle(_("About Sysmender"));
  setModal(false);

  auto* icon = new QLabel;
  icon->setObjectName(QStringLiteral("aboutIcon"));
  icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
  icon->setAccessibleName(_("Sysmender icon"));

  QFont nameFont = font();
  nameFont.setPointSizeF(nameFont.pointSizeF() > 0 ? nameFont.pointSizeF() * 1.4 : 14);
  nameFont.setWeight(QFont::DemiBold);
  auto* name = new QLabel(QStringLiteral("Sysmender"));
  name->setObjectName(QStringLiteral("aboutName"));
  name->setFont(nameFont);
  // The same texts as the page's About, from the layer both use.
  const AboutText about = aboutText(SYSMENDER_VERSION);
  auto* version = new QLabel(QString::fromStdString(about.version));
  version->setObjectName(QStringLiteral("aboutVersion"));
  auto* text = new QLabel(QString::fromStdString(about.description));
  text->setObjectName(QStringLiteral("aboutText"));
  text->setWordWrap(true);
  // A wrapped label asks for a narrow column unless told otherwise; this reads as two or
  // three lines at any font size.
  text->setMinimumWidth(text->fontMetrics().averageCharWidth() * 56);
  auto* licence = new QLabel(QString::fromStdString(about.licence));
  licence->setObjectName(QStringLiteral("aboutLicence"));
  licence->setWordWrap(true);
  for (QLabel* label : {name, version, text, licence}) label->setTextFormat(Qt::PlainText);

  auto* lines = new QVBoxLayout;
  lines->addWidget(name);
  lines->addWidget(version);
  lines->addSpacing(6);
  lines->addWidget(text);
  // A build with the project's demonstration profile cannot take a real system file; the
  // panel says so, and how to make the files it does recognise.
  if (ProfileNote::demonstration) {
    auto* note = new QLabel(QString::fromStdString(about.profileNote));
    note->setObjectName(QStringLiteral("aboutProfileNote"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    lines->addSpacing(6);
    lines->addWidget(note);
  }
  lines->addSpacing(6);
  lines->addWidget(licence);
  lines->addStretch(1);

  auto* top = new QHBoxLayout;
  top->setSpacing(18);
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(lines, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 16);
  layout->addLayout(top);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace sysmender
