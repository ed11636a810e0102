// The program's message boxes: caption "Quorin", texts in Windows-1252.
#pragma once

class QWidget;

// The toolkit's refusals of a field (a non-number, an overlong text).
inline constexpr const char* kTooLongPath = "Please enter no more than 255 characters.";

// OK button only, exclamation icon.
void showMessage(QWidget* parent, const char* cp1252Text);
// Yes/No with the question icon; true = Yes.
bool askYesNo(QWidget* parent, const char* cp1252Text, const char* cp1252Caption = nullptr);
// Error box of the library (its own caption).
void showError(QWidget* parent, const char* cp1252Caption, const char* cp1252Text);
