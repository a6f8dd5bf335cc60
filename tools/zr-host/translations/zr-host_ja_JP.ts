<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="en_US">
<context>
    <name>CloudPanel</name>
    <message>
        <source>Choose...</source>
        <translation>選択...</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>登録</translation>
    </message>
    <message>
        <source>Channel: not open.</source>
        <translation>チャンネル: 未接続。</translation>
    </message>
    <message>
        <source>http://host:port/api/</source>
        <translation>http://ホスト:ポート/api/</translation>
    </message>
    <message>
        <source>From the API address</source>
        <translation>API アドレスから</translation>
    </message>
    <message>
        <source>Device code</source>
        <translation>デバイスコード</translation>
    </message>
    <message>
        <source>None: ZR_CLOUD_TOKEN</source>
        <translation>なし: ZR_CLOUD_TOKEN</translation>
    </message>
    <message>
        <source>API address</source>
        <translation>API アドレス</translation>
    </message>
    <message>
        <source>WebSocket address</source>
        <translation>WebSocket アドレス</translation>
    </message>
    <message>
        <source>Token file</source>
        <translation>トークンファイル</translation>
    </message>
    <message>
        <source>The cutter did not send its information; press Register to register anyway.</source>
        <translation>カッターから機器情報が届きません。それでも登録するには「登録」を押してください。</translation>
    </message>
    <message>
        <source>Choose the token file</source>
        <translation>トークンファイルを選択</translation>
    </message>
    <message>
        <source>Connect to the cutter first.</source>
        <translation>先にカッターに接続してください。</translation>
    </message>
    <message>
        <source>Registering as %1 at %2.</source>
        <translation>%2 に %1 として登録しています。</translation>
    </message>
    <message>
        <source>Channel: connected.</source>
        <translation>チャンネル: 接続済み。</translation>
    </message>
    <message>
        <source>Channel: closed.</source>
        <translation>チャンネル: 切断されました。</translation>
    </message>
    <message>
        <source>Channel: error.</source>
        <translation>チャンネル: エラー。</translation>
    </message>
    <message>
        <source>Reading the cutter&apos;s information...</source>
        <translation>カッターの機器情報を読み取っています...</translation>
    </message>
    <message>
        <source>Not registered.</source>
        <translation>未登録。</translation>
    </message>
    <message>
        <source>Registering as %1...</source>
        <translation>%1 として登録中...</translation>
    </message>
    <message>
        <source>Registered as %1: cloud id %2.</source>
        <translation>%1 として登録済み: クラウド ID %2。</translation>
    </message>
    <message>
        <source>Token from the file.</source>
        <translation>トークンはファイルから。</translation>
    </message>
    <message>
        <source>Token from ZR_CLOUD_TOKEN.</source>
        <translation>トークンは ZR_CLOUD_TOKEN から。</translation>
    </message>
    <message>
        <source>No token.</source>
        <translation>トークンなし。</translation>
    </message>
</context>
<context>
    <name>CloudSettings</name>
    <message>
        <source>The API address must be an http:// or https:// address, not &quot;%1&quot;.</source>
        <translation>API アドレスは http:// または https:// のアドレスでなければなりません（「%1」は不可）。</translation>
    </message>
    <message>
        <source>The WebSocket address must be a ws:// or wss:// address, not &quot;%1&quot;.</source>
        <translation>WebSocket アドレスは ws:// または wss:// のアドレスでなければなりません（「%1」は不可）。</translation>
    </message>
    <message>
        <source>The device code takes letters, digits and punctuation other than / ? # % \, not &quot;%1&quot;.</source>
        <translation>デバイスコードには英字、数字、および / ? # % \ 以外の記号が使えます（「%1」は不可）。</translation>
    </message>
    <message>
        <source>Enter the cloud&apos;s API address.</source>
        <translation>クラウドの API アドレスを入力してください。</translation>
    </message>
    <message>
        <source>Enter the device code.</source>
        <translation>デバイスコードを入力してください。</translation>
    </message>
    <message>
        <source>Base address of the cloud&apos;s HTTP resources.</source>
        <translation>クラウドの HTTP リソースのベースアドレス。</translation>
    </message>
    <message>
        <source>Base address of the cloud&apos;s WebSocket channels; the device code follows it directly (default: the API address as ws:// or wss://).</source>
        <translation>クラウドの WebSocket チャンネルのベースアドレス。直後にデバイスコードが続きます（既定: API アドレスを ws:// または wss:// にしたもの）。</translation>
    </message>
    <message>
        <source>The device code the cutter is known by in the cloud.</source>
        <translation>クラウドでカッターを識別するデバイスコード。</translation>
    </message>
    <message>
        <source>Read the access token from PATH, which only its owner may read; otherwise it comes from ZR_CLOUD_TOKEN.</source>
        <translation>アクセストークンを PATH から読み込みます（所有者だけが読めるファイル）。指定がなければ ZR_CLOUD_TOKEN から取ります。</translation>
    </message>
    <message>
        <source>Give up on a cloud request after MS milliseconds (default 5000).</source>
        <translation>クラウドへのリクエストを MS ミリ秒で打ち切ります（既定 5000）。</translation>
    </message>
    <message>
        <source>No token on the command line, where other users can see it: set ZR_CLOUD_TOKEN or give --cloud-token-file PATH.</source>
        <translation>他のユーザーから見えるコマンドラインにはトークンを指定できません。ZR_CLOUD_TOKEN を設定するか --cloud-token-file PATH を指定してください。</translation>
    </message>
    <message>
        <source>--cloud-timeout takes a whole number from 1 to 600000, not &quot;%1&quot;.</source>
        <translation>--cloud-timeout には 1 から 600000 までの整数を指定してください（「%1」は不可）。</translation>
    </message>
    <message>
        <source>Cannot read the token file %1: %2</source>
        <translation>トークンファイル %1 を読み込めません: %2</translation>
    </message>
    <message>
        <source>The token file %1 is not a regular file.</source>
        <translation>トークンファイル %1 は通常のファイルではありません。</translation>
    </message>
    <message>
        <source>The token file %1 is open to other users; make it readable by its owner only (chmod 600).</source>
        <translation>トークンファイル %1 は他のユーザーも読めます。所有者だけが読めるようにしてください（chmod 600）。</translation>
    </message>
    <message>
        <source>The token file %1 is empty.</source>
        <translation>トークンファイル %1 は空です。</translation>
    </message>
    <message>
        <source>The token file %1 holds more than one line.</source>
        <translation>トークンファイル %1 に複数の行があります。</translation>
    </message>
</context>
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
    <message>
        <source>Cloud</source>
        <translation>クラウド</translation>
    </message>
    <message>
        <source>&amp;Register with the cloud</source>
        <translation>クラウドに登録(&amp;R)</translation>
    </message>
    <message>
        <source>cloud</source>
        <translation>クラウド</translation>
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
        <translation>
            <numerusform>読み込み要求を %n 件送信しました。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Sent %n changed setting(s).</source>
        <translation>
            <numerusform>変更した設定を %n 件送信しました。</numerusform>
        </translation>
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
    <message>
        <source>zr-host: %1</source>
        <translation>zr-host: %1</translation>
    </message>
</context>
</TS>
