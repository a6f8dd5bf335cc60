<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP" sourcelanguage="en_US">
<context>
    <name>AboutBox</name>
    <message>
        <source>About the cutter host</source>
        <translation>カッターホストについて</translation>
    </message>
    <message>
        <source>Cutter host %1</source>
        <translation>カッターホスト %1</translation>
    </message>
    <message>
        <source>Drives the cutter through its driver plug-in.
Driver built %1.</source>
        <translation>ドライバープラグインを通じてカッターを操作します。
ドライバーのビルド日 %1。</translation>
    </message>
</context>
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
    <message>
        <source>Registration failed: %1</source>
        <translation>登録に失敗しました: %1</translation>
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
        <source>Disconnect</source>
        <translation>切断</translation>
    </message>
    <message>
        <source>Device node, e.g. /dev/ttyACM0</source>
        <translation>デバイスノード（例: /dev/ttyACM0）</translation>
    </message>
    <message>
        <source>Enter the cutter&apos;s host name or address.</source>
        <translation>カッターのホスト名またはアドレスを入力してください。</translation>
    </message>
    <message>
        <source>Choose or enter the cutter&apos;s device node.</source>
        <translation>カッターのデバイスノードを選ぶか入力してください。</translation>
    </message>
    <message>
        <source>Not connected.</source>
        <translation>未接続。</translation>
    </message>
    <message>
        <source>Connecting to %1...</source>
        <translation>%1 に接続しています...</translation>
    </message>
    <message>
        <source>Connected to %1.</source>
        <translation>%1 に接続しました。</translation>
    </message>
    <message>
        <source>Link to %1 lost: %2</source>
        <translation>%1 との接続が切れました: %2</translation>
    </message>
    <message>
        <source>Cannot connect to %1: %2</source>
        <translation>%1 に接続できません: %2</translation>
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
        <source>HPGL job file</source>
        <translation>HPGL ジョブファイル</translation>
    </message>
    <message>
        <source>Not a job the cutter can take: %1</source>
        <translation>カッターが受け付けられないジョブです: %1</translation>
    </message>
    <message>
        <source>HPGL files (*.plt *.hpgl);;All files (*)</source>
        <translation>HPGL ファイル (*.plt *.hpgl);;すべてのファイル (*)</translation>
    </message>
    <message>
        <source>Not started: the cutter is not connected. Connect first.</source>
        <translation>開始しません: カッターが接続されていません。先に接続してください。</translation>
    </message>
    <message>
        <source>Not started: choose a job file first.</source>
        <translation>開始しません: 先にジョブファイルを選んでください。</translation>
    </message>
    <message>
        <source>Not started: %1</source>
        <translation>開始しません: %1</translation>
    </message>
    <message>
        <source>Job larger than the work area</source>
        <translation>作業範囲より大きいジョブ</translation>
    </message>
    <message>
        <source>The job does not fit the cutter&apos;s work area.</source>
        <translation>ジョブがカッターの作業範囲に収まりません。</translation>
    </message>
    <message>
        <source>Cut it anyway?</source>
        <translation>それでもカットしますか？</translation>
    </message>
    <message>
        <source>Cut anyway</source>
        <translation>カットする</translation>
    </message>
    <message>
        <source>Do not cut</source>
        <translation>カットしない</translation>
    </message>
    <message>
        <source>Cutting a job larger than the work area, as confirmed.</source>
        <translation>確認のうえ、作業範囲より大きいジョブをカットします。</translation>
    </message>
    <message>
        <source>Not started: the job does not fit the work area.</source>
        <translation>開始しません: ジョブが作業範囲に収まりません。</translation>
    </message>
    <message>
        <source>The cutter did not do as asked; it reports: %1</source>
        <translation>カッターは指示どおりに動作しませんでした。状態: %1</translation>
    </message>
    <message>
        <source>Not connected: connect to the cutter to start a job.</source>
        <translation>未接続: ジョブを開始するにはカッターに接続してください。</translation>
    </message>
    <message>
        <source>Choose a job file.</source>
        <translation>ジョブファイルを選んでください。</translation>
    </message>
    <message>
        <source>Ready to cut.</source>
        <translation>カットの準備ができました。</translation>
    </message>
    <message>
        <source>Starting the job...</source>
        <translation>ジョブを開始しています...</translation>
    </message>
    <message>
        <source>Cutting copy %1 of %2: %3 percent.</source>
        <translation>カット中: %2 部中 %1 部目、%3 パーセント。</translation>
    </message>
    <message>
        <source>Paused at %1 percent, copy %2 of %3: waiting for Resume or Stop.</source>
        <translation>%1 パーセントで一時停止中（%3 部中 %2 部目）: 再開または停止を待っています。</translation>
    </message>
    <message>
        <source>Stopped at %1 percent, after %2 of %3 copies.</source>
        <translation>%1 パーセントで停止しました（%3 部中 %2 部完了）。</translation>
    </message>
    <message numerus="yes">
        <source>Finished: %n copies cut.</source>
        <translation>
            <numerusform>完了: %n 部カットしました。</numerusform>
        </translation>
    </message>
    <message>
        <source>Lost at %1 percent: %2</source>
        <translation>%1 パーセントで接続が失われました: %2</translation>
    </message>
    <message>
        <source>Elapsed %1, about %2 left.</source>
        <translation>経過 %1、残り約 %2。</translation>
    </message>
    <message>
        <source>Elapsed %1.</source>
        <translation>経過 %1。</translation>
    </message>
    <message>
        <source>Took %1.</source>
        <translation>所要時間 %1。</translation>
    </message>
    <message>
        <source>The job does not fit the work area; Start asks before cutting it.</source>
        <translation>ジョブが作業範囲に収まりません。開始時にカットするか確認します。</translation>
    </message>
</context>
<context>
    <name>JobPreview</name>
    <message>
        <source>No job file.</source>
        <translation>ジョブファイルがありません。</translation>
    </message>
    <message>
        <source>Extent %1 × %2 mm, from (%3, %4) mm</source>
        <translation>範囲 %1 × %2 mm、起点 (%3, %4) mm</translation>
    </message>
    <message>
        <source>Fits the work area of %1 mm.</source>
        <translation>作業範囲 %1 mm に収まります。</translation>
    </message>
    <message>
        <source>Does not fit: %1</source>
        <translation>収まりません: %1</translation>
    </message>
    <message>
        <source>The cutter&apos;s work area is not known yet.</source>
        <translation>カッターの作業範囲はまだ分かりません。</translation>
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
    <message>
        <source>Preview</source>
        <translation>プレビュー</translation>
    </message>
    <message>
        <source>&amp;Open job file...</source>
        <translation>ジョブファイルを開く(&amp;O)...</translation>
    </message>
    <message>
        <source>&amp;Disconnect</source>
        <translation>切断(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>表示(&amp;V)</translation>
    </message>
    <message>
        <source>Driver &amp;diagnostics in the log</source>
        <translation>ドライバーの診断をログに表示(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>ヘルプ(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>このプログラムについて(&amp;A)</translation>
    </message>
    <message>
        <source>driver</source>
        <translation>ドライバー</translation>
    </message>
    <message>
        <source>job</source>
        <translation>ジョブ</translation>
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
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>Not read yet.</source>
        <translation>まだ読み込んでいません。</translation>
    </message>
    <message>
        <source>Not connected: connect to the cutter to read its settings.</source>
        <translation>未接続: 設定を読み込むにはカッターに接続してください。</translation>
    </message>
    <message>
        <source>Reading the cutter&apos;s settings...</source>
        <translation>カッターの設定を読み込んでいます...</translation>
    </message>
    <message>
        <source>The cutter does not report this setting; choose a value to set it.</source>
        <translation>カッターはこの設定を報告しません。設定するには値を選んでください。</translation>
    </message>
    <message>
        <source>The cutter did not answer; read again.</source>
        <translation>カッターから応答がありません。もう一度読み込んでください。</translation>
    </message>
    <message numerus="yes">
        <source>Read %n setting(s) from the cutter.</source>
        <translation>
            <numerusform>カッターから %n 件の設定を読み込みました。</numerusform>
        </translation>
    </message>
    <message>
        <source>Read %1 setting(s); no answer for %2: shown as unknown.</source>
        <translation>%1 件の設定を読み込みました。%2 は応答がないため不明と表示しています。</translation>
    </message>
    <message>
        <source>Nothing changed: nothing was written.</source>
        <translation>変更がないため、何も書き込みませんでした。</translation>
    </message>
    <message numerus="yes">
        <source>Writing %n setting(s)...</source>
        <translation>
            <numerusform>%n 件の設定を書き込んでいます...</numerusform>
        </translation>
    </message>
    <message>
        <source>Nothing was written: %1</source>
        <translation>何も書き込みませんでした: %1</translation>
    </message>
    <message>
        <source>Rounded to the cutter&apos;s nearest step: %1.</source>
        <translation>カッターの刻みに丸めました: %1。</translation>
    </message>
    <message>
        <source>The cutter did not answer the write.</source>
        <translation>カッターは書き込みに応答しませんでした。</translation>
    </message>
    <message>
        <source>The cutter did not take %1; it holds %2.</source>
        <translation>カッターは %1 を受け付けませんでした。現在の値は %2 です。</translation>
    </message>
    <message numerus="yes">
        <source>Wrote %n setting(s); the cutter holds them.</source>
        <translation>
            <numerusform>%n 件の設定を書き込み、カッターに反映されました。</numerusform>
        </translation>
    </message>
    <message>
        <source>The cutter did not take %1.</source>
        <translation>カッターは %1 を受け付けませんでした。</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>不明</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Drives a cutter through its driver plug-in.</source>
        <translation>ドライバープラグインを通じてカッターを操作します。</translation>
    </message>
    <message>
        <source>Cutter host</source>
        <translation>カッターホスト</translation>
    </message>
    <message>
        <source>The driver plug-in file or its folder.</source>
        <translation>ドライバープラグインのファイルまたはそのフォルダー。</translation>
    </message>
    <message>
        <source>Show the driver&apos;s diagnostics in the message log.</source>
        <translation>ドライバーの診断をメッセージログに表示します。</translation>
    </message>
</context>
</TS>
