// Splitting of the host's extra-parameter text into the framework list gSlParams. Called by
// the load entry when the text is not blank.
#pragma once

#include <QString>

// Splits R into items (blanks separate them; a double-quoted item may hold blanks), makes a
// new list of them the framework's gSlParams, and leaves in R only the last item that begins
// with "AND" in any letter case, or nothing.
void SepararParametros(QString& R);
