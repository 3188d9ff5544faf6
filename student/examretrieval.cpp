#include "student/FrmStart.h"

// Exam retrieval ("login4") and results ("getvorlesk") of the start window.

void FrmStart::on_B_login_clicked()
{
}

void FrmStart::on_B_natija_clicked()
{
}
