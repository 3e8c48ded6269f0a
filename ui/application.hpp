#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace korvane::ui {

// The error display: a message box titled "Korvane" with the error icon and OK, showing
// text as it is (app::Session::ShowError words it).
void ShowErrorText(const std::string& text, QWidget* parent = nullptr);
// The same for an error, worded as the session words one (app::ErrorText): file names in
// the message show escaped, as in the log.
void ShowError(const std::exception& error, QWidget* parent = nullptr);

// Runs a handler; an error that escapes it goes to the error display, and the
// program carries on with whatever state the handler left.
template <typename Handler> void Guarded(Handler handler, QWidget* parent = nullptr) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowError(error, parent);
    }
}

// A dialog filter written as "Description|pattern|..." in Qt's form, one per line.
QString DialogFilter(const QString& pairs);

// A file name as the file system takes it, and back. Names that are not UTF-8 do not
// survive the way back (their bad bytes become U+FFFD), so paths are kept as bytes.
std::string FileNameBytes(const QString& name);
QString FileNameText(const std::string& name);
// Whether name survives a QString, as the file dialogs and the file watcher need.
bool FitsQString(const std::string& name);

// Creates and shows the two forms; the session then starts on the arguments
// (app::Session::Start) once the message loop runs. arguments are the program's as bytes
// (argv), its name first. With live (korvane --live), the picture is saved on change and
// the preview shown on its Map view; seed and variants are the texts of --seed and
// --variants.
void StartUp(const std::vector<std::string>& arguments, bool live = false,
             const std::optional<std::string>& seed = std::nullopt,
             const std::optional<std::string>& variants = std::nullopt);

} // namespace korvane::ui
