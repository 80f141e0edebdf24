#pragma once
#include <QString>
#include <functional>

// What the user chose for the files 添加附件 takes, read at the moment files are added: the box
// pictures are fitted into ("宽：", "高：") and "仅图片" (the dialog and a drop take pictures only).
// The book page, where the user sets them, hands them to the attachment strip.
struct AttachmentChoices {
    std::function<QString()> widthText;
    std::function<QString()> heightText;
    std::function<bool()> picturesOnly;
};
