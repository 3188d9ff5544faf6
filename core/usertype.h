#pragma once

// The settings value "type_user": 0 or more for a student's computer, negative
// for a supervisor's. Qt Core only: the provisioning tool reads it too.
namespace UserType {
// A teacher: a supervisor who composes, lists and grades his own exams only.
constexpr int Teacher = -101;

inline bool isTeacher(int type) { return type == Teacher; }
} // namespace UserType
