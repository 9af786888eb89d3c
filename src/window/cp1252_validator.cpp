#include "window/cp1252_validator.h"

#include "common/cp1252.h"
#include "window/qt_text.h"

namespace window {

QValidator::State Cp1252Validator::validate(QString& input, int&) const {
    return common::FirstUnencodable(ToUtf8(input)) ? Invalid : Acceptable;
}

}  // namespace window
