#pragma once

#include <QDialog>

namespace sysmender {

// The About panel: the application's icon, name, version and what it does. It is an
// ordinary window beside the main one, not a modal dialog, so it never stands between the
// user and closing or quitting.
class AboutPanel : public QDialog {
  Q_OBJECT

 public:
  explicit AboutPanel(QWidget* parent = nullptr);
};

}  // namespace sysmender
