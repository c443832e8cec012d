#pragma once

class QLineEdit;

namespace tavlik {

// A field for a 6-digit one-time code: digits only, at most 6, centred,
// kept out of predictive input.
void makeCodeField(QLineEdit *field);
// Clears a code field with no undo history left holding the digits.
void wipeCodeField(QLineEdit *field);

} // namespace tavlik
