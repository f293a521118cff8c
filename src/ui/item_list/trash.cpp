#include "ui/item_list/trash.h"

#include <QFile>

namespace velmora {

bool trash_file(const std::string& path, std::string& result) {
  QFile file(QFile::decodeName(path.c_str()));
  if (file.moveToTrash()) {
    result = QFile::encodeName(file.fileName()).toStdString();
    return true;
  }
  result = file.errorString().toStdString();
  return false;
}

}  // namespace velmora
