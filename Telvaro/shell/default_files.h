#pragma once
// The default files the program carries inside itself (the splash picture, ...) and
// writes into the data root where they are missing, at start-up. A file that exists is
// never overwritten.

#include <QString>
#include <QStringList>

namespace telvaro {

// Each embedded default file by its Windows path ("C:\Quivra\QuivraProducts.bmp").
QStringList defaultFiles();

// Writes every embedded default file that is missing under the data root (folders made
// as needed; each file written to a temporary name and renamed). Returns the Windows
// paths written; a file that could not be written is named in errors (when given).
QStringList writeDefaultFiles(QStringList* errors = nullptr);

}  // namespace telvaro
