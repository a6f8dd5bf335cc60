<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="en_US">
<context>
    <name>ConnectionBar</name>
    <message>
        <source>Connect</source>
        <translation>接続</translation>
    </message>
    <message>
        <source>TCP</source>
        <translation>TCP</translation>
    </message>
    <message>
        <source>USB</source>
        <translation>USB</translation>
    </message>
    <message>
        <source>Host name or address</source>
        <translation>ホスト名またはアドレス</translation>
    </message>
    <message>
        <source>Device path, e.g. /dev/ttyUSB0</source>
        <translation>デバイスパス（例: /dev/ttyUSB0）</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>アドレス</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>ポート</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>デバイス</translation>
    </message>
    <message>
        <source>This driver keeps using USB once a USB path was set.</source>
        <translation>USB パスを設定した後は、このドライバーは USB を使い続けます。</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>接続中...</translation>
    </message>
    <message>
        <source>A connection cannot be started in this state.</source>
        <translation>この状態では接続を開始できません。</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>未接続</translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>待機中</translation>
    </message>
    <message>
        <source>Working</source>
        <translation>動作中</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>一時停止中</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>エラー</translation>
    </message>
</context>
<context>
    <name>DriverLoader</name>
    <message>
        <source>The plug-in does not provide the driver interface.</source>
        <translation>プラグインがドライバーインターフェイスを提供していません。</translation>
    </message>
    <message>
        <source>The plug-in created no driver.</source>
        <translation>プラグインがドライバーを作成しませんでした。</translation>
    </message>
</context>
<context>
    <name>JobPanel</name>
    <message>
        <source>Open...</source>
        <translation>開く...</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>一時停止</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>再開</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>No job running.</source>
        <translation>実行中のジョブはありません。</translation>
    </message>
    <message>
        <source>PLT file</source>
        <translation>PLT ファイル</translation>
    </message>
    <message>
        <source>Plain job</source>
        <translation>通常ジョブ</translation>
    </message>
    <message>
        <source>QR-code job</source>
        <translation>QR コードジョブ</translation>
    </message>
    <message>
        <source>Job file</source>
        <translation>ジョブファイル</translation>
    </message>
    <message>
        <source>Copies</source>
        <translation>部数</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>モード</translation>
    </message>
    <message>
        <source>Open job file</source>
        <translation>ジョブファイルを開く</translation>
    </message>
    <message>
        <source>PLT files (*.plt);;All files (*)</source>
        <translation>PLT ファイル (*.plt);;すべてのファイル (*)</translation>
    </message>
    <message>
        <source>Cannot read the job file: %1</source>
        <translation>ジョブファイルを読み込めません: %1</translation>
    </message>
    <message>
        <source>Job started.</source>
        <translation>ジョブを開始しました。</translation>
    </message>
    <message>
        <source>Job stopped.</source>
        <translation>ジョブを停止しました。</translation>
    </message>
    <message>
        <source>%1: %2 of %3 copies done, %4% (state %5)</source>
        <translation>%1: %3 部中 %2 部完了、%4%（状態 %5）</translation>
    </message>
</context>
<context>
    <name>JogPad</name>
    <message>
        <source>Set origin</source>
        <translation>原点を設定</translation>
    </message>
    <message>
        <source>Return to origin</source>
        <translation>原点に戻る</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>上へ移動</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>下へ移動</translation>
    </message>
    <message>
        <source>Move left</source>
        <translation>左へ移動</translation>
    </message>
    <message>
        <source>Move right</source>
        <translation>右へ移動</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Cutter host</source>
        <translation>カッターホスト</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>設定...</translation>
    </message>
    <message>
        <source>Job</source>
        <translation>ジョブ</translation>
    </message>
    <message>
        <source>Jog</source>
        <translation>ジョグ</translation>
    </message>
    <message>
        <source>Messages</source>
        <translation>メッセージ</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>終了(&amp;Q)</translation>
    </message>
    <message>
        <source>&amp;Device</source>
        <translation>デバイス(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Settings...</source>
        <translation>設定(&amp;S)...</translation>
    </message>
    <message>
        <source>&amp;Connect</source>
        <translation>接続(&amp;C)</translation>
    </message>
    <message>
        <source>Driver built %1</source>
        <translation>ドライバーのビルド日 %1</translation>
    </message>
    <message>
        <source>link</source>
        <translation>リンク</translation>
    </message>
    <message>
        <source>QR code</source>
        <translation>QR コード</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>Read</source>
        <translation>読み込み</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>書き込み</translation>
    </message>
    <message>
        <source>Cutter settings</source>
        <translation>カッター設定</translation>
    </message>
    <message>
        <source>User settings</source>
        <translation>ユーザー設定</translation>
    </message>
    <message>
        <source>System information</source>
        <translation>システム情報</translation>
    </message>
    <message numerus="yes">
        <source>Sent %n read request(s).</source>
        <translation><numerusform>読み込み要求を %n 件送信しました。</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Sent %n changed setting(s).</source>
        <translation><numerusform>変更した設定を %n 件送信しました。</numerusform></translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Drives a cutter through its driver plug-in.</source>
        <translation>ドライバープラグインを通じてカッターを操作します。</translation>
    </message>
    <message>
        <source>The driver plug-in file.</source>
        <translation>ドライバープラグインのファイル。</translation>
    </message>
    <message>
        <source>Cutter host</source>
        <translation>カッターホスト</translation>
    </message>
    <message>
        <source>Cannot load the driver plug-in %1:
%2</source>
        <translation>ドライバープラグイン %1 を読み込めません:
%2</translation>
    </message>
</context>
</TS>
