#include "messaging/messages/zivramsgtype.h"

namespace {

struct TypeName
{
    ZivraMsgType type;
    const char *name;
};

const TypeName kNames[] = {
    { MsgType_DecryptError, "MsgType_DecryptError" },
    { MsgType_Unsupported, "MsgType_Unsupported" },
    { MsgType_Text, "MsgType_Text" },
    { MsgType_KeyVerification, "MsgClass_KeyVerification" },
    { MsgType_Ctrl_CreateDm, "MsgType_Ctrl_CreateDm" },
    { MsgType_Ctrl_CreateRoom, "MsgType_Ctrl_CreateRoom" },
    { MsgType_Ctrl_ModifyRoomMembers, "MsgType_Ctrl_ModifyRoomMembers" },
    { MsgType_Ctrl_LeaveRoom, "MsgType_Ctrl_LeaveRoom" },
    { MsgType_Ctrl_ModifyRoomParams, "MsgType_Ctrl_ModifyRoomParams" },
    { MsgType_Ctrl_DeleteRoom, "MsgType_Ctrl_DeleteRoom" },
    { MsgType_Ctrl_RecoveryRequest, "MsgType_Ctrl_RecoveryRequest" },
    { MsgType_Ctrl_RecoveryResponse, "MsgType_Ctrl_RecoveryResponse" },
    { MsgType_Ctrl_DeleteMessage, "MsgType_Ctrl_DeleteMessage" },
    { MsgType_Ctrl_MessageAttributesMsg, "MsgType_Ctrl_MessageAttributesMsg" },
    { MsgType_Ctrl_MessageAttribsSyncReq, "MsgType_Ctrl_MessageAttribsSyncReq" },
    { MsgType_Ctrl_ModifyPrivateProperty, "MsgType_Ctrl_ModifyPrivateProperty" },
    { MsgType_Ctrl_RoomKeyRequest, "MsgType_Ctrl_RoomKeyRequest" },
    { MsgType_Ctrl_RoomKeyResponse, "MsgType_Ctrl_RoomKeyResponse" },
    { MsgType_Ctrl_ModifyNotificationInfo, "MsgType_Ctrl_ModifyNotificationInfo" },
    { MsgType_Ctrl_MlsDownloadMessage, "MsgType_Ctrl_MlsDownloadMessage" },
    { MsgType_Ctrl_DataRetentionPolicy, "MsgType_Ctrl_DataRetentionPolicy" },
    { MsgType_Ctrl_IdentityWarning, "MsgType_Ctrl_IdentityWarning" },
    { MsgType_File_FileShare, "MsgType_File_FileShare" },
    { MsgType_Call, "MsgType_Call" },
    { MsgType_CallStart, "MsgType_CallStart" },
    { MsgType_CallEnd, "MsgType_CallEnd" },
    { MsgType_CallSync, "MsgType_CallSync" },
    { MsgType_CallMissed, "MsgType_CallMissed" },
    { MsgType_CallDeclined, "MsgType_CallDeclined" },
    { MsgType_Location, "MsgType_Location" },
    { MsgType_Edit, "MsgType_Edit" },
    { MsgType_EditReaction, "MsgType_Edit_Reaction" },
    { MsgType_ReadReceipt, "MsgType_ReadReceipt" },
};

} // namespace

QString asString(ZivraMsgType type)
{
    for (const TypeName &entry : kNames) {
        if (entry.type == type)
            return QString::fromLatin1(entry.name);
    }
    return QStringLiteral("MsgType_Unsupported");
}

int zivraMsgGetClassFromType(ZivraMsgType type)
{
    const int value = type;
    if (value == MsgType_Text)
        return MsgClass_Text;
    if (value == MsgType_KeyVerification)
        return MsgClass_KeyVerification;
    if ((value >= 4000 && value <= 4007) || (value >= 4011 && value <= 4017) || value == 4500 || value == 4999
        || value == 5000)
        return MsgClass_Control;
    if (value == MsgType_File_FileShare)
        return MsgClass_File;
    if (value >= 7000 && value <= 7005)
        return MsgClass_Call;
    if (value == MsgType_Location)
        return MsgClass_Location;
    if (value == MsgType_Edit || value == MsgType_EditReaction || value == MsgType_ReadReceipt)
        return MsgClass_Edit;
    if (value == MsgType_DecryptError)
        return MsgClass_DecryptError;
    return MsgClass_Unclassified;
}
