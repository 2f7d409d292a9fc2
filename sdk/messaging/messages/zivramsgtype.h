#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// The type of a message.
enum ZivraMsgType : qint32 {
    MsgType_DecryptError = -1000,
    MsgType_Unsupported = 0,
    MsgType_Text = 1000,
    MsgType_KeyVerification = 3000,
    MsgType_Ctrl_CreateDm = 4000,
    MsgType_Ctrl_CreateRoom = 4001,
    MsgType_Ctrl_ModifyRoomMembers = 4002,
    MsgType_Ctrl_LeaveRoom = 4003,
    MsgType_Ctrl_ModifyRoomParams = 4004,
    MsgType_Ctrl_DeleteRoom = 4005,
    MsgType_Ctrl_RecoveryRequest = 4006,
    MsgType_Ctrl_RecoveryResponse = 4007,
    MsgType_Ctrl_DeleteMessage = 4011,
    MsgType_Ctrl_MessageAttributesMsg = 4012,
    MsgType_Ctrl_MessageAttribsSyncReq = 4013,
    MsgType_Ctrl_ModifyPrivateProperty = 4014,
    MsgType_Ctrl_RoomKeyRequest = 4015,
    MsgType_Ctrl_RoomKeyResponse = 4016,
    MsgType_Ctrl_ModifyNotificationInfo = 4017,
    MsgType_Ctrl_MlsDownloadMessage = 4500,
    MsgType_Ctrl_DataRetentionPolicy = 4999,
    MsgType_Ctrl_IdentityWarning = 5000,
    MsgType_File_FileShare = 6000,
    MsgType_Call = 7000,
    MsgType_CallStart = 7001,
    MsgType_CallEnd = 7002,
    MsgType_CallSync = 7003,
    MsgType_CallMissed = 7004,
    MsgType_CallDeclined = 7005,
    MsgType_Location = 8000,
    MsgType_Edit = 9000,
    MsgType_EditReaction = 9100,
    MsgType_ReadReceipt = 9200,
};

Q_DECLARE_METATYPE(ZivraMsgType)

// The message classes that types fall into.
enum ZivraMsgClass : qint32 {
    MsgClass_DecryptError = 0,
    MsgClass_Text = 1,
    MsgClass_KeyVerification = 2,
    MsgClass_Control = 3,
    MsgClass_File = 4,
    MsgClass_Call = 5,
    MsgClass_Location = 6,
    MsgClass_Edit = 7,
    MsgClass_Unclassified = 8,
};

// The name of a message type ("MsgType_Unsupported" for unknown values).
QString asString(ZivraMsgType type);

// The message class of a type; 8 for every value outside the table.
int zivraMsgGetClassFromType(ZivraMsgType type);
